// The page bridge script, compiled into the binary from bridge/page/CorlithBridge.js.
#pragma once

#include <string_view>

#include "runtime/value/value.h"

namespace pelmo {

// The script's text as written, line feeds and tabs included; the local content disk strips them.
// It contains PAGE_TOKEN_PLACEHOLDER once, inside a string literal, for the disk to replace with the
// installation's page token (letters and digits only, so that no escaping is needed).
std::string_view bridgeScriptUtf8();
rt::String bridgeScript();

inline constexpr std::u16string_view PAGE_TOKEN_PLACEHOLDER = u"__CORLITH_PAGE_TOKEN__";

}  // namespace pelmo
