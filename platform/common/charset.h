// Decoding of named character sets through ICU, shared by every device.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/value/value.h"

namespace rt::common {

// Decodes bytes in the named character set ("gb2312", "gbk", "big5", "utf-8", …; names as browsers
// know them, case ignored). Malformed bytes become U+FFFD. nullopt for a name no converter knows.
std::optional<String> decodeCharset(std::string_view bytes, StringView charset);

}  // namespace rt::common
