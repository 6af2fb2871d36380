// The escapes a web view may leave in a navigation's address, undone as ECMAScript's unescape does.
#pragma once

#include "runtime/value/value.h"

namespace pelmo {

// "%XX" and "%uXXXX" become their code unit; "+", malformed escapes and everything else stay.
rt::String unescape(rt::StringView s);

}  // namespace pelmo
