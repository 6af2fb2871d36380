/*
 * Passes a test's commands on to the simulated platform, which holds the run's state, and reads
 * the outcome back from it. Handlers run inside these calls, so new state is stored before it is
 * announced.
 */
#include "platform/sim/sim_app.h"

#include "platform/sim/sim_platform.h"

namespace rt::sim {

// ---- SimApplication -------------------------------------------------------------------------------

SimApplication::SimApplication(SimPlatform& platform) : Application(platform), platform_(platform) {
    setDescriptor(u"pelmo.sim", u"Pelmo", u"1.0.0");
}

// exitAsked() is an optional: a requested exit with code 0 still counts as quitting.
bool SimApplication::quit() const { return platform_.ended_ || exitAsked(); }
std::optional<int> SimApplication::exitCode() const {
    // Once the run has ended, the platform's code wins over the one asked for.
    return platform_.ended_ ? platform_.exitCode_ : exitAsked();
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
    // Stored first, so that handlers of the notice read the new list.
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
