// JSON in and out of Value, with the behaviour of the scripting runtime's JSON.parse and JSON.stringify.
#pragma once

#include <string>
#include <string_view>

#include "runtime/value/value.h"

namespace rt {

// The deepest nesting of lists and records read or written. Deeper input is refused with an error (as the
// scripting runtime's JSON refuses what exceeds its stack), so no outside text makes a value that every
// later walk over it pays for.
constexpr std::size_t kMaxJsonDepth = 512;

// Outcome of a parse: the value, or a clear error (never a crash, never a partial value).
struct JsonParse {
    Value value;
    std::string error;  // empty on success; otherwise "JSON parse error at offset N: reason"
    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }
};

JsonParse parseJson(StringView text);               // JSON.parse of a text (UTF-16)
JsonParse parseJsonUtf8(std::string_view utf8);     // the same for UTF-8 bytes (offsets count the
                                                    // UTF-16 units of the decoded text)
JsonParse parseJsonLatin1(std::string_view bytes);  // the same for a text of one character per byte

// JSON.stringify without replacer or indent. Undefined at top level gives no text (hasText false);
// undefined members of records are left out and undefined list items become null; NaN and ±Infinity
// become null; lone surrogates are written as \uXXXX escapes. A cycle is an error, as in the runtime
// (error "Converting circular structure to JSON", no text), and so is nesting deeper than kMaxJsonDepth.
struct JsonText {
    String text;
    bool hasText = true;
    std::string error;
    bool ok() const { return error.empty(); }
};

JsonText stringify(const Value& v);
std::string stringifyUtf8(const Value& v);  // convenience: the text as UTF-8, "" when none or on error
// stringifyUtf8 into `text`, reusing its memory: for a caller that writes the same value again and again.
// False (and `text` empty) when there is no text.
bool stringifyUtf8Into(const Value& v, std::string& text);

}  // namespace rt
