// Reaching the browser side of the platform (host.js, as Module.pelmoHost) from C++.
#pragma once

#include <emscripten/val.h>

#include <string>

#include "runtime/value/value.h"

namespace rt::web {

inline emscripten::val host() { return emscripten::val::module_property("pelmoHost"); }

// Text both ways: the browser's strings are UTF-16, ours too, through UTF-8 on the way.
inline emscripten::val jsText(const String& s) { return emscripten::val(toUtf8(s)); }
inline String fromJs(const emscripten::val& v) {
    return v.isString() ? fromUtf8(v.as<std::string>()) : String();
}

}  // namespace rt::web
