/*
 * Carries out the test's commands on the simulated application and device. Lifecycle and key calls
 * are forwarded to the platform, while exit and invoke are handled here.
 */
#include "platform/sim/sim_app.h"

#include "platform/sim/sim_platform.h"

namespace rt::sim {

// ---- SimApplication -------------------------------------------------------------------------------

void SimApplication::setDescriptor(String id, String name, String version) {
    id_ = std::move(id);
    name_ = std::move(name);
    version_ = std::move(version);
}

// The first code wins: exit(2) then exit(3) leaves exitCode 2 with exitCalls 2. The stores are
// written once, in a posted task that uses this object, so it must still exist when the loop runs.
void SimApplication::exit(int code) {
    ++exitCalls_;
    if (quit_) return;
    quit_ = true;
    exitCode_ = code;
    platform_.clock().post([this] { platform_.stores().writeAll(); });
}

bool SimApplication::activate() { return platform_.setActive(true); }
bool SimApplication::deactivate() { return platform_.setActive(false); }
bool SimApplication::exiting() { return platform_.requestQuit(); }
bool SimApplication::key(unsigned keyCode, unsigned charCode) {
    return platform_.pressKey(keyCode, charCode);
}

void SimApplication::invoke(List arguments) {
    guarded([&] {
        InvokeEvent e(std::move(arguments));
        dispatchEvent(e);
    });
}

// ---- SimDevice ------------------------------------------------------------------------------------

void SimDevice::setNetworkInterfaces(std::vector<NetworkInterface> list) {
    // Stored before the announcement, so listeners that query the interfaces see the new list.
    interfaces_ = std::move(list);
    platform_.announceNetworkChange();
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
