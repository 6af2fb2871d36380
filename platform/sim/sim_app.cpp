#include "platform/sim/sim_app.h"

#include "platform/sim/sim_platform.h"

namespace rt::sim {

// ---- SimApplication -------------------------------------------------------------------------------

void SimApplication::setDescriptor(String id, String name, String version) {
    id_ = std::move(id);
    name_ = std::move(name);
    version_ = std::move(version);
}

void SimApplication::exit(int code) {
    ++exitCalls_;
    if (quit_) return;
    quit_ = true;
    exitCode_ = code;
    platform_.clock().post([this] { platform_.stores().writeAll(); });
}

bool SimApplication::activate() {
    if (active_) return false;
    active_ = true;
    guarded([&] {
        Event e(Event::ACTIVATE);
        dispatchEvent(e);
    });
    return true;
}

bool SimApplication::deactivate() {
    if (!active_) return false;
    active_ = false;
    guarded([&] {
        Event e(Event::DEACTIVATE);
        dispatchEvent(e);
    });
    return true;
}

bool SimApplication::exiting() {
    if (quit_) return true;
    bool close = true;
    guarded([&] {
        Event e(Event::EXITING, false, true);
        close = dispatchEvent(e);
    });
    if (!close) return false;
    platform_.stores().writeAll();
    quit_ = true;
    exitCode_ = 0;
    return true;
}

bool SimApplication::key(unsigned keyCode, unsigned charCode) {
    // As on a device: the focus (or the stage) sees the press first, then the application; one event, so a
    // listener anywhere can suppress the default action.
    KeyboardEvent down(KeyboardEvent::KEY_DOWN, keyCode, charCode);
    guarded([&] { platform_.stage().dispatchKey(down); });
    guarded([&] { dispatchEvent(down); });
    bool proceed = !down.isDefaultPrevented();
    if (proceed && keyCode == Keyboard::BACK) exit(0);
    KeyboardEvent up(KeyboardEvent::KEY_UP, keyCode, charCode);
    guarded([&] { platform_.stage().dispatchKey(up); });
    guarded([&] { dispatchEvent(up); });
    return proceed;
}

void SimApplication::invoke(List arguments) {
    guarded([&] {
        InvokeEvent e(std::move(arguments));
        dispatchEvent(e);
    });
}

// ---- SimDevice ------------------------------------------------------------------------------------

void SimDevice::setNetworkInterfaces(std::vector<NetworkInterface> list) {
    interfaces_ = std::move(list);
    guarded([&] {
        Event e(Event::NETWORK_CHANGE);
        dispatchEvent(e);
    });
    guarded([&] {
        Event e(Event::NETWORK_CHANGE);
        platform_.app().dispatchEvent(e);
    });
}

std::vector<NetworkInterface> SimDevice::interfacesOf(const String& kind) {
    if (kind.empty()) return {};
    NetworkInterface ni;
    ni.name = kind;
    ni.displayName = kind;
    ni.active = true;
    ni.hardwareAddress = u"02:00:00:00:00:01";
    ni.addresses.push_back({u"192.168.1.20", u"IPv4"});
    ni.mtu = 1500;
    return {ni};
}

}  // namespace rt::sim
