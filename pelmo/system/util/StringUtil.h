// Stateless text operations of the framework: comparison, input validation, trimming, search and
// replace, positional edits, the system's own UTF-8 codec, HTML entities and width-limited truncation.
//
// Every length, index and comparison counts UTF-16 code units. "Whitespace" here is exactly space, tab,
// carriage return, line feed and form feed; a word character is an ASCII letter, an ASCII digit or "_".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/value/value.h"

namespace pelmo {

class StringUtil {
public:
    // A text that may be absent (std::nullopt). Texts, literals and optional texts convert to it.
    using Text = std::optional<rt::StringView>;

    // Character-class bodies callers splice into their own patterns ("[" + RegExpString1 + "]"), and one
    // ready pattern. The ranges hold the characters themselves, not escapes.
    static constexpr const char16_t* RegExpString1 = u"a-zA-Z0-9_\u0391-\uFFE5";
    static constexpr const char16_t* RegExpString2 = u"a-zA-Z0-9_\u4E00-\u9FA5";
    static constexpr const char16_t* RegExpString3 = u"a-zA-Z0-9_[\u4E00-\u9FA5]{0,5}";
    static constexpr const char16_t* pattern = u"[\u0391-\uFFE5]";

    StringUtil() = delete;

    // ---- comparison and validation ----
    static bool equals(Text a, Text b);  // two absent texts are equal
    static bool equalsIgnoreCase(Text a, Text b);
    static bool isEmail(Text text);
    static bool isNumber(Text text);
    static bool isDouble(Text text);
    static bool isInteger(Text text);
    static bool isEnglish(Text text);
    static bool isChinese(Text text);
    static bool isDoubleChar(Text text);
    static bool hasChineseChar(Text text);
    static bool hasAccountChar(Text text, int minimum = 6, int maximum = 16);
    static bool isURL(Text text);
    static bool isWhitespace(rt::StringView text);
    static bool beginsWith(rt::StringView text, rt::StringView prefix);
    static bool endsWith(rt::StringView text, rt::StringView suffix);

    // ---- trimming (absent gives absent) ----
    static std::optional<rt::String> ltrim(Text text);
    static std::optional<rt::String> rtrim(Text text);
    static std::optional<rt::String> trim(Text text);

    // ---- search, replace, positional edits ----
    static rt::String replace(rt::StringView text, rt::StringView search, rt::StringView replacement);
    static rt::String remove(rt::StringView text, rt::StringView search);
    // Fills each marker with the value of the same index (its text form); see the .cpp for the exact
    // handling of missing and surplus values. A null list gives the message unchanged.
    static rt::String repalceByArray(rt::StringView message, rt::StringView marker = u"*",
                                     const rt::ListRef& values = nullptr);
    static rt::String addAt(rt::StringView text, rt::StringView value, std::int64_t position);
    static rt::String replaceAt(rt::StringView text, rt::StringView value, std::int64_t begin,
                                std::int64_t end);
    static rt::String removeAt(rt::StringView text, std::int64_t begin, std::int64_t end);
    static rt::String fixNewlines(rt::StringView text);

    // ---- encoding ----
    // One code unit per byte. Each code unit is encoded alone (surrogates as three-byte groups) and the
    // zero character as 0xC0 0x80, so utf8to16(utf16to8(x)) == x for every x.
    static rt::String utf16to8(rt::StringView text);
    static rt::String utf8to16(rt::StringView bytes);
    // The text's UTF-8 bytes read back in the named character set by the platform's decoder. A name the
    // decoder does not know, or no platform, gives the text unchanged (the bytes read as UTF-8).
    static rt::String encodeCharset(rt::StringView text, rt::StringView charset);

    // ---- HTML entities ----
    static rt::String HtmlEncode(rt::StringView text);  // first occurrence of each only
    static rt::String HtmlEncodeAll(rt::StringView text);
    static rt::String HtmlDiscode(rt::StringView text);  // first occurrence of each only
    static rt::String HtmlDiscodeAll(rt::StringView text);

    // ---- display and formatting ----
    static std::size_t getStringLength(rt::StringView text);  // characters above U+00FF count 2
    static rt::String setName(rt::StringView text, int wideSize);
    // The text cut from its end to fit `width` pixels in "SimSun" at fontSize (substitute font where
    // SimSun is missing), measured by the platform; absent gives absent.
    static std::optional<rt::String> getString(Text text, double width, bool showEllipsis = false,
                                               double fontSize = 12);
    // A segment without "." after the last "/" is returned whole.
    static rt::String getFileName(Text address);
    static rt::String getChineseNum(int digit);
    static rt::String toHtml(rt::StringView text, rt::StringView colour);
    static rt::String addNewClassCode(rt::StringView className, rt::StringView body);

    // The basic display-container class the class skeleton extends, and its qualified name.
    static constexpr const char16_t* ContainerClass = u"Sprite";
    static constexpr const char16_t* ContainerClassQualified = u"rt.display.Sprite";
};

}  // namespace pelmo
