// The page-message chain as a page (or a hostile frame) can drive it: the bytes are the address the page
// navigates to, so the address escapes, Base64, UTF-8, JSON, the call record and the dispatch to
// registered host functions all see them. An address without the message mark is taken as a message's
// text from Base64 on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pelmo/bridge/CorlithBridgeExternal.h"
#include "pelmo/bridge/CorlithDisk.h"
#include "pelmo/bridge/Unescape.h"
#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"

namespace {

rt::sim::SimPlatform& sim() {
    static rt::sim::SimPlatform s;
    return s;
}

pelmo::CorlithBridgeExternal& codec() {
    sim();
    static pelmo::CorlithBridgeExternal c([](const rt::String&) {});
    static bool registered = [] {
        // Host functions of every answer shape: none, a value echoed back, a record, a thrown error.
        const char* names[] = {"getInfo", "saveData", "loadData", "pay", "share", "login", "exit", "log"};
        for (const char* n : names) {
            c.addCallback(rt::fromUtf8(n), [n](const rt::List& args) -> rt::Value {
                if (std::string(n) == "pay") throw rt::Error("pay refused");
                if (std::string(n) == "exit") return rt::Value();
                if (std::string(n) == "getInfo")
                    return rt::Value::record({{u"n", rt::Value(double(args.size()))}});
                return args.empty() ? rt::Value() : args.front();
            });
        }
        return true;
    }();
    (void)registered;
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& c = codec();
    sim().clearLog();  // the log of dropped records would grow across inputs
    const rt::String address =
        pelmo::unescape(rt::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
    static const rt::String marker = pelmo::CorlithDisk::SENDING_PROTOCOL() + u"[CorlithData]";
    const auto at = address.find(marker);
    const rt::StringView text =
        at == rt::String::npos ? rt::StringView(address) : rt::StringView(address).substr(at + marker.size());
    try {
        c.parseCallBack(text);
    } catch (const rt::Error&) {
        // A host function's error reaches the caller by design.
    }
    // The JSON reader on its own, also for texts that are not valid Base64.
    (void)rt::parseJsonUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
