#include "platform/desktop/profiles.h"

#include <sys/utsname.h>

#include <algorithm>
#include <charconv>

namespace rt::desktop {

namespace {

// The host's kernel and release. The system reads "Linux" in an OS description as Android (a phone's
// runtime names its kernel), so a Linux host is written with the runtime's own desktop code, "LNX", and
// the desktop takes the desktop's paths.
std::string hostOS() {
    utsname u{};
    std::string system = uname(&u) == 0 ? u.sysname : "Linux";
    if (system.find("Linux") != std::string::npos) system = "LNX";
    return u.release[0] ? system + " " + u.release : system;
}

std::string hostArchitecture() {
    utsname u{};
    if (uname(&u) != 0) return "x86";
    std::string m = u.machine;
    if (m == "x86_64" || m == "amd64") return "x64";
    // Matches i386 to i686; the second character is not checked.
    if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return "x86";
    // armv7l and aarch64 both become "ARM". A machine name that no rule covers is returned
    // unchanged.
    if (m.rfind("arm", 0) == 0 || m.rfind("aarch64", 0) == 0) return "ARM";
    return m;
}

// Screen sizes are the portrait pixel sizes of a typical device of each kind; desktop uses the 640x960
// design size of the game so that one design unit is one pixel.
std::vector<DeviceProfile> table() {
    // Rows are filled by position, so their values must follow the member order of DeviceProfile.
    // Only the desktop row asks the running machine; the others are fixed text.
    return {
        {"desktop", hostOS(), "Pelmo Linux", "LNX 1,0,0,0", "", hostArchitecture(), {640, 960}, false, true},
        {"android",
         "Linux 5.10.157-android13-4-00001-g5e8d1d8e0b3d-ab10118405",
         "Pelmo Android",
         "AND 1,0,0,0",
         "Mozilla/5.0 (Linux; Android 13; Pixel 6) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/120.0.6099.144 Mobile Safari/537.36",
         "ARM",
         {1080, 1920},
         true,
         true},
        {"iphone",
         "iPhone OS 17.2 iPhone10,4",
         "Pelmo iOS",
         "IOS 1,0,0,0",
         "Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
         "Mobile/15E148",
         "ARM",
         {750, 1334},
         true,
         false},
        // An iPad's runtime calls its system "iPhone OS", which is what makes the host expect the "about:"
        // prefix that the page picks from the "iPad" in its user agent.
        {"ipad",
         "iPhone OS 17.2 iPad7,5",
         "Pelmo iOS",
         "IOS 1,0,0,0",
         "Mozilla/5.0 (iPad; CPU OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
         "Mobile/15E148",
         "ARM",
         {1536, 2048},
         true,
         false},
        {"windows",
         "Windows 10",
         "Pelmo Windows",
         "WIN 1,0,0,0",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/120.0.6099.130 Safari/537.36",
         "x86",
         {1280, 720},
         false,
         true},
    };
}

}  // namespace

// The match is exact, case included: "Android" finds nothing. The row is returned by value because
// the table is gone after the loop.
std::optional<DeviceProfile> findProfile(std::string_view name) {
    for (auto& p : table())
        if (p.name == name) return p;
    return std::nullopt;
}

std::vector<std::string> profileNames() {
    std::vector<std::string> names;
    for (auto& p : table()) names.push_back(p.name);
    return names;
}

std::optional<ScreenSize> parseScreenSize(std::string_view text) {
    // Splits at the first x. In "1x2x3" the height part is "2x3", which is refused below.
    auto x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view s) -> std::optional<int> {
        int v = 0;
        if (s.empty()) return std::nullopt;
        // from_chars skips no spaces and accepts no plus sign, and the end check refuses trailing
        // text such as "960px". A minus sign parses but fails the lower bound, and a number too
        // large for int sets ec.
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || end != s.data() + s.size() || v < 1 || v > 16384) return std::nullopt;
        return v;
    };
    // With nothing after the x, as in "640x", substr gives an empty view and the size is refused.
    auto w = number(text.substr(0, x)), h = number(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return ScreenSize{*w, *h};
}

// Shrinks the stage to fit within 90% of the monitor, but never enlarges it. A 1080x1920 stage on
// a 1920x1080 monitor allows 1.6 by width and 0.50625 by height, so the scale is 0.50625. For
// 640x960 the height allows 1.0125, which is cut to 1.
double windowScale(ScreenSize stage, ScreenSize monitor) {
    // An unknown or empty size gives 1, which also keeps the divisions below away from zero.
    if (stage.width <= 0 || stage.height <= 0 || monitor.width <= 0 || monitor.height <= 0) return 1;
    double fit = std::min(0.9 * monitor.width / stage.width, 0.9 * monitor.height / stage.height);
    return std::min(1.0, fit);
}

}  // namespace rt::desktop
