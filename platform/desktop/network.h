// The machine's network interfaces, reported by kind the way a phone reports them: a usable wireless or
// wired LAN link is named "wifi", a metered or cellular link "mobile". The OS name goes to displayName.
#pragma once

#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::desktop {

// What the OS says about one interface, before it is given a kind.
struct OsInterface {
    std::string name;  // "eth0", "wlp3s0", "wwan0"
    bool up = false, running = false, loopback = false, pointToPoint = false;
    bool wireless = false;  // has wireless extensions (/sys/class/net/<name>/wireless)
    std::string hardwareAddress;
    int mtu = 0;
    std::vector<InterfaceAddress> addresses;
};

// "wifi" or "mobile". Cellular modems (wwan*, rmnet*, ppp*, a point-to-point link) and any link while the
// system says the network is metered are "mobile"; every other LAN link, wired or wireless, is "wifi".
std::string interfaceKind(const OsInterface& i, bool metered);

// Loopback left out; active = up, running and holding at least one address.
std::vector<NetworkInterface> classifyInterfaces(const std::vector<OsInterface>& os, bool metered);

// Reads the interfaces through getifaddrs and /sys/class/net.
std::vector<OsInterface> readOsInterfaces();

// One active interface of a kind ("wifi", "mobile"), for the --network modes.
NetworkInterface syntheticInterface(const String& kind);

bool sameInterfaces(const std::vector<NetworkInterface>& a, const std::vector<NetworkInterface>& b);

}  // namespace rt::desktop
