// Base64 of the bridge's wire format: the standard alphabet, "=" padding, no line breaks.
#pragma once

#include <string>
#include <string_view>

#include "runtime/value/value.h"

namespace pelmo {

class Base64 {
public:
    // Base64 of the UTF-8 bytes of a text.
    static rt::String encodeString(rt::StringView text);
    static rt::String encode(std::string_view bytes);
    // Forgiving by design: characters outside the alphabet are skipped, the first "=" in the third or
    // fourth place of a group ends the input, and the bytes completed when the input ends are returned.
    static std::string decode(rt::StringView text);
};

}  // namespace pelmo
