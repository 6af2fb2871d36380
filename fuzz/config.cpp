// The configuration documents through their readers: the game and client configuration (setData) and
// the server-address document (ipData). A document a reader refuses raises rt::Error; nothing else may
// escape, and no document may crash a reader.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "pelmo/config/ClientConfig.h"
#include "pelmo/config/GameConfig.h"
#include "platform/sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rt::sim::SimPlatform sim;
    sim.clearLog();
    const std::string document(reinterpret_cast<const char*>(data), size);
    auto& game = pelmo::GameConfig::getInstance();
    std::optional<pelmo::XmlSource> parsed;
    try {
        parsed.emplace(document);  // a document that is not XML is refused here
    } catch (const rt::Error&) {
        return 0;
    }
    const pelmo::XmlSource& source = *parsed;
    try {
        game.setData(source, u"http://localhost/");
    } catch (const rt::Error&) {
    }
    try {
        game.ipData(source);
    } catch (const rt::Error&) {
    }
    try {
        pelmo::ClientConfig::setData(source);
    } catch (const rt::Error&) {
    }
    return 0;
}
