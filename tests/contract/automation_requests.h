// The automation channel's requests for what a harness does through it (activation, the network list,
// Back, closing), as a client writes them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"
#include "runtime/value/json.h"

namespace contract::requests {

inline std::string lifecycle(bool active) {
    return std::string(R"({"cmd":"lifecycle","state":")") + (active ? "activate" : "deactivate") + "\"}";
}

inline std::string network(const std::vector<rt::NetworkInterface>& list) {
    auto interfaces = std::make_shared<rt::List>();
    for (const auto& i : list) {
        auto addresses = std::make_shared<rt::List>();
        for (const auto& a : i.addresses) addresses->push_back(rt::Value(a.address));
        interfaces->push_back(rt::Value::record(
            {{u"name", i.name}, {u"active", i.active}, {u"addresses", rt::Value(addresses)}}));
    }
    return rt::stringifyUtf8(
        rt::Value::record({{u"cmd", u"network"}, {u"interfaces", rt::Value(interfaces)}}));
}

inline const char* const back = R"({"cmd":"key","key":"back"})";
inline const char* const quit = R"({"cmd":"quit"})";

}  // namespace contract::requests
