// Guarded calls into the hosting browser page: no failure escapes; without a page every call gives
// absent (undefined) and canCall false.
#pragma once

#include <functional>

#include "runtime/value/value.h"

namespace pelmo {

class PageScriptUtil {
public:
    static constexpr std::size_t kMaxParameters = 10;
    // One argument: the one given, or undefined.
    static rt::Value call(const rt::String& fun, const rt::Value& arg = {});
    // Whether the same call gives something other than null or undefined.
    static bool canCall(const rt::String& fun, const rt::Value& arg = {});
    // Exactly the arguments given, up to ten; more: no call, undefined.
    static rt::Value callByParameters(const rt::String& fun, const rt::List& args = {});
    static void addCallback(const rt::String& name, std::function<rt::Value(const rt::List&)> fn);
};

}  // namespace pelmo
