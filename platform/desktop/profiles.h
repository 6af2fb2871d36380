// Device profiles: the desktop platform can present itself as another device, so that every path of the
// system runs on this machine. A profile fixes what the device reports about itself and its screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt::desktop {

struct ScreenSize {
    int width = 0, height = 0;
    bool operator==(const ScreenSize&) const = default;
};

struct DeviceProfile {
    std::string name;  // as given to --device
    std::string os;    // OS description
    std::string manufacturer;
    std::string runtimeVersion;  // "LNX 1,0,0,0", "AND …", "IOS …", "WIN …"
    std::string userAgent;       // of the web view; empty: the web engine's own
    std::string cpuArchitecture;
    ScreenSize screen;  // the full-screen size the stage reports
    bool touch = false;
    bool networkInfo = true;  // whether the interface list is available (not on iOS)
};

// The profile of that name with host-dependent fields filled in, or nullopt for an unknown name.
std::optional<DeviceProfile> findProfile(std::string_view name);
std::vector<std::string> profileNames();

// "WxH" with both sides 1..16384; nullopt when malformed.
std::optional<ScreenSize> parseScreenSize(std::string_view text);

// Window size for a stage of `stage` on a monitor of `monitor`: the stage's own size when it fits in 90%
// of the monitor, otherwise scaled down keeping its proportions. An unknown monitor (0x0) leaves it alone.
double windowScale(ScreenSize stage, ScreenSize monitor);

}  // namespace rt::desktop
