// The local address resolver: "applink:/" and "doclink:/" addresses to files, which must stay inside
// their folder whatever the address holds (dot segments, escapes, NULs, backslashes, long names).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "pelmo/bridge/CorlithDisk.h"
#include "platform/sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rt::sim::SimPlatform sim;
    sim.clearLog();
    static const std::filesystem::path work =
        std::filesystem::path(pelmo::CorlithDisk::getFilePath(u"applink:/"));
    static const std::filesystem::path docs =
        std::filesystem::path(pelmo::CorlithDisk::getFilePath(u"doclink:/"));
    const rt::String url = rt::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string path;
    try {
        path = pelmo::CorlithDisk::getFilePath(url);
    } catch (const rt::Error&) {
        return 0;  // refused with a clear error
    }
    // A resolved address lies in one of the two folders.
    const std::filesystem::path p(path);
    auto within = [&](const std::filesystem::path& root) {
        const auto rel = p.lexically_normal().lexically_relative(root.lexically_normal());
        return !rel.empty() && *rel.begin() != "..";
    };
    if (!within(work) && !within(docs)) __builtin_trap();
    return 0;
}
