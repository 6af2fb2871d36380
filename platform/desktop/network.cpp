/*
 * Lists the machine's network interfaces and turns them into the runtime's NetworkInterface
 * records. readOsInterfaces gathers the raw facts, one OsInterface per name, and
 * classifyInterfaces derives kind and active flag from that list without asking the system, so it
 * works on made-up input too. syntheticInterface builds a record with no OS data, and
 * sameInterfaces compares two lists. Nothing is kept between calls.
 */
#include "platform/desktop/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#if __has_include(<netpacket/packet.h>)
#include <netpacket/packet.h>
// Without this header the AF_PACKET branch is left out and hardwareAddress stays empty.
#define PELMO_HAVE_PACKET 1
#endif

namespace rt::desktop {

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Gives 0 when the file is absent or holds no number.
int readMtu(const std::string& name) {
    std::ifstream in("/sys/class/net/" + name + "/mtu");
    int mtu = 0;
    in >> mtu;
    return mtu;
}

}  // namespace

std::string interfaceKind(const OsInterface& i, bool metered) {
    // A point-to-point link that is also wireless is not taken for cellular by its flag, only by
    // its name.
    bool cellular = startsWith(i.name, "wwan") || startsWith(i.name, "rmnet") || startsWith(i.name, "ppp") ||
                    startsWith(i.name, "ccmni") || (i.pointToPoint && !i.wireless);
    // Reads as (cellular || metered) ? ..., so eth0 on a metered network is "mobile".
    return cellular || metered ? "mobile" : "wifi";
}

std::vector<NetworkInterface> classifyInterfaces(const std::vector<OsInterface>& os, bool metered) {
    std::vector<NetworkInterface> out;
    for (const auto& i : os) {
        if (i.loopback) continue;
        NetworkInterface n;
        n.name = fromUtf8(interfaceKind(i, metered));
        n.displayName = fromUtf8(i.name);
        // An interface that fails this test is still listed, as inactive; only loopback is
        // dropped.
        n.active = i.up && i.running && !i.addresses.empty();
        n.hardwareAddress = fromUtf8(i.hardwareAddress);
        n.addresses = i.addresses;
        n.mtu = i.mtu;
        out.push_back(std::move(n));
    }
    return out;
}

std::vector<OsInterface> readOsInterfaces() {
    std::vector<OsInterface> out;
    // getifaddrs gives an entry per address, so a name can come up several times; the map leads
    // from the name to its position in out.
    std::map<std::string, std::size_t> index;  // keeps the OS order of first appearance
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        std::string name = a->ifa_name;
        // out.size() is the position the new element is about to get. For a known name emplace
        // changes nothing and returns the earlier position.
        auto [it, added] = index.emplace(name, out.size());
        if (added) {
            OsInterface i;
            i.name = name;
            i.up = a->ifa_flags & IFF_UP;
            i.running = a->ifa_flags & IFF_RUNNING;
            i.loopback = a->ifa_flags & IFF_LOOPBACK;
            i.pointToPoint = a->ifa_flags & IFF_POINTOPOINT;
            std::error_code ec;
            // The error_code overloads do not throw; a failed lookup counts as not wireless.
            i.wireless = std::filesystem::exists("/sys/class/net/" + name + "/wireless", ec) ||
                         std::filesystem::exists("/sys/class/net/" + name + "/phy80211", ec);
            i.mtu = readMtu(name);
            out.push_back(std::move(i));
        }
        // Taken only after the push_back above, which may move the elements.
        OsInterface& i = out[it->second];
        // An entry may have no address. Its interface is already recorded by now, so it is listed
        // all the same.
        if (!a->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                i.addresses.push_back({fromUtf8(text), u"IPv4"});
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
            if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text))
                i.addresses.push_back({fromUtf8(text), u"IPv6"});
        }
#ifdef PELMO_HAVE_PACKET
        else if (a->ifa_addr->sa_family == AF_PACKET) {
            auto* ll = reinterpret_cast<sockaddr_ll*>(a->ifa_addr);
            std::string hw;
            // sll_addr holds 8 bytes, hence the cap. The buffer fits a colon, two hex digits and
            // the terminator; bytes 0x0A and 0x1B become "0A:1B".
            for (int k = 0; k < ll->sll_halen && k < 8; ++k) {
                char b[4];
                std::snprintf(b, sizeof b, "%s%02X", k ? ":" : "", ll->sll_addr[k]);
                hw += b;
            }
            i.hardwareAddress = hw;
        }
#endif
    }
    freeifaddrs(list);
    return out;
}

NetworkInterface syntheticInterface(const String& kind) {
    NetworkInterface n;
    n.name = kind;
    n.displayName = kind;
    n.active = true;
    n.mtu = 1500;
    // Any kind other than "mobile" gets the LAN address.
    n.addresses.push_back({kind == u"mobile" ? u"10.64.0.2" : u"192.168.1.2", u"IPv4"});
    return n;
}

// Compares position by position, so the same interfaces or addresses in another order count as a
// change.
bool sameInterfaces(const std::vector<NetworkInterface>& a, const std::vector<NetworkInterface>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const auto &x = a[k], &y = b[k];
        if (x.name != y.name || x.displayName != y.displayName || x.active != y.active ||
            x.hardwareAddress != y.hardwareAddress || x.mtu != y.mtu ||
            x.addresses.size() != y.addresses.size())
            return false;
        for (std::size_t j = 0; j < x.addresses.size(); ++j)
            if (x.addresses[j].address != y.addresses[j].address ||
                x.addresses[j].ipVersion != y.addresses[j].ipVersion)
                return false;
    }
    return true;
}

}  // namespace rt::desktop
