/*
 * Works on UTF-16 text without keeping any state between calls: checks, trims, replaces, splices,
 * converts and shortens it. The pattern checks take a trimmed view and scan it by hand, so they
 * copy nothing unless lower-casing is needed. The general replace carries removal, newline fixing
 * and the two HTML helpers that treat every occurrence, while range removal goes through replaceAt
 * and marker filling through split. Case mapping, number parsing, charset decoding and text
 * measurement are left to the runtime.
 */
#include "pelmo/system/util/StringUtil.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runtime/display/text_field.h"
#include "runtime/platform/platform.h"

namespace pelmo {

using rt::String;
using rt::StringView;

namespace {

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAlnum(char16_t c) { return isDigit(c) || isLetter(c); }
bool isWord(char16_t c) { return isAlnum(c) || c == u'_'; }
// A deliberately coarse range, the same one as the header's pattern constant. It also takes in
// Greek, Cyrillic, kana, Hangul and both surrogate halves, so a character beyond the BMP passes as
// two accepted units.
bool isChineseUnit(char16_t c) { return c >= 0x0391 && c <= 0xFFE5; }

// Returns a view into the caller's storage, so it is valid only as long as that text is. When
// everything is whitespace, b reaches e in the first loop, the second loop stops at once and the
// view is empty.
StringView trimView(StringView s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

String toLower(StringView s) { return rt::Platform::current().toLowerCase(s); }

// A scripting split: an empty separator gives every code unit (and nothing for an empty text).
std::vector<StringView> split(StringView s, StringView sep) {
    std::vector<StringView> parts;
    // This case needs its own branch: finding an empty separator succeeds at the starting
    // position, so the loop below would never move forward.
    if (sep.empty()) {
        parts.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) parts.push_back(s.substr(i, 1));
        return parts;
    }
    std::size_t from = 0;
    for (std::size_t at; (at = s.find(sep, from)) != StringView::npos; from = at + sep.size())
        parts.push_back(s.substr(from, at - from));
    // The tail is added even when empty, so this path yields at least one piece, and always one
    // more than the separators found: "a**b" split at "*" gives "a", "" and "b".
    parts.push_back(s.substr(from));
    return parts;
}

// The first occurrence of `search` replaced, as a scripting replace with a text pattern.
String replaceFirst(String s, StringView search, StringView replacement) {
    // Callers move their string in and take the result back, so a chain of replacements edits one
    // string. A missing pattern leaves it as it was.
    std::size_t at = s.find(search);
    if (at != String::npos) s.replace(at, search.size(), replacement);
    return s;
}

// All-in-place variant for the HTML helpers, which chain several replacements.
void replaceAllInPlace(String& s, StringView search, StringView replacement) {
    // Looking first avoids building a new string when there is nothing to replace.
    if (s.find(search) == String::npos) return;
    s = StringUtil::replace(s, search, replacement);
}

}  // namespace

// ---- comparison and validation ----------------------------------------------------------------------

bool StringUtil::equals(Text a, Text b) {
    // Absence is settled before either text is dereferenced. An absent text and an empty one are
    // not equal.
    if (!a || !b) return !a && !b;
    return *a == *b;
}

bool StringUtil::equalsIgnoreCase(Text a, Text b) {
    if (!a || !b) return !a && !b;
    return toLower(*a) == toLower(*b);
}

bool StringUtil::isEmail(Text text) {
    if (!text) return false;
    // Unanchored: [\w.-]+ @ ([\w-]+ \.)+ \w{2,4}. Labels cannot hold a dot, so each label is the
    // maximal run before its dot and the match needs no backtracking.
    StringView t = trimView(*text);
    const std::size_t n = t.size();
    auto inLabel = [](char16_t c) { return isWord(c) || c == u'-'; };
    // Starts at 1 because an "@" needs a character before it. Each "@" is tried in turn, so a
    // failed candidate does not rule out a later one.
    for (std::size_t at = 1; at < n; ++at) {
        if (t[at] != u'@') continue;
        char16_t before = t[at - 1];
        if (!inLabel(before) && before != u'.') continue;
        std::size_t p = at + 1;
        for (;;) {
            std::size_t q = p;
            while (q < n && inLabel(t[q])) ++q;
            if (q == p || q >= n || t[q] != u'.') break;
            p = q + 1;
            if (p + 1 < n && isWord(t[p]) && isWord(t[p + 1])) return true;
        }
    }
    return false;
}

bool StringUtil::isNumber(Text text) {
    if (!text) return false;
    double d = rt::stringToNumber(*text);
    // NaN is the only value unequal to itself, so this is true whenever the parse gave any other
    // number.
    return d == d;
}

bool StringUtil::isDouble(Text text) {
    if (!text) return false;
    StringView t = trimView(*text);
    std::size_t i = 0, n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
    std::size_t digits = i;
    while (i < n && isDigit(t[i])) ++i;
    // Digits are required before the point, so ".5" and a lone sign fail here.
    if (i == digits) return false;
    if (i == n) return true;
    if (t[i] != u'.') return false;
    std::size_t frac = ++i;
    while (i < n && isDigit(t[i])) ++i;
    // At least one digit must follow the point and nothing may come after the digits: "-3.25"
    // passes, while "12." and "1.5e3" do not.
    return i > frac && i == n;
}

bool StringUtil::isInteger(Text text) {
    if (!text) return false;
    StringView t = trimView(*text);
    std::size_t i = 0;
    if (!t.empty() && (t[0] == u'+' || t[0] == u'-')) ++i;
    // The size test rejects both an empty text and a lone sign, for which all_of over an empty
    // range would return true.
    return i < t.size() && std::all_of(t.begin() + i, t.end(), isDigit);
}

bool StringUtil::isEnglish(Text text) {
    if (!text) return false;
    StringView t = trimView(*text);
    return !t.empty() && std::all_of(t.begin(), t.end(), isLetter);
}

bool StringUtil::isChinese(Text text) {
    if (!text) return false;
    StringView t = trimView(*text);
    return !t.empty() && std::all_of(t.begin(), t.end(), isChineseUnit);
}

bool StringUtil::isDoubleChar(Text text) {
    if (!text) return false;
    StringView t = trimView(*text);
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char16_t c) { return c > 0xFF; });
}

bool StringUtil::hasChineseChar(Text text) {
    if (!text) return false;
    StringView t = trimView(*text);
    return std::any_of(t.begin(), t.end(), [](char16_t c) { return c > 0xFF; });
}

bool StringUtil::hasAccountChar(Text text, int minimum, int maximum) {
    if (!text) return false;
    // A maximum below 10 is taken as 16, so a call with (6, 8) accepts 6 to 16 characters.
    if (maximum < 10) maximum = 16;
    StringView t = trimView(*text);
    // One leading letter or digit is always required, so a minimum below 1 acts as 1.
    const std::size_t least = std::size_t(std::max(minimum, 1));
    // Checking the length first guarantees that t[0] exists, because least is at least 1.
    if (t.size() < least || t.size() > std::size_t(maximum)) return false;
    if (!isAlnum(t[0])) return false;
    return std::all_of(t.begin() + 1, t.end(), [](char16_t c) { return isWord(c) || c == u'-'; });
}

bool StringUtil::isURL(Text text) {
    if (!text) return false;
    // ^http://[a-z0-9]+\.[a-z0-9]+[^<>"]*$ on the lower-cased text.
    String t = toLower(trimView(*text));
    // The view points into t, so the lower-cased copy has to stay alive until the scan ends.
    StringView v = t;
    constexpr StringView scheme = u"http://";
    if (!v.starts_with(scheme)) return false;
    std::size_t i = scheme.size(), n = v.size();
    std::size_t host = i;
    while (i < n && isAlnum(v[i])) ++i;
    if (i == host || i >= n || v[i] != u'.') return false;
    ++i;
    if (i >= n || !isAlnum(v[i])) return false;
    // Everything before i has already been matched, so only the rest is searched for the three
    // excluded characters.
    return v.find_first_of(u"<>\"", i) == StringView::npos;
}

bool StringUtil::isWhitespace(StringView text) { return text.size() == 1 && isSpace(text[0]); }

bool StringUtil::beginsWith(StringView text, StringView prefix) { return text.starts_with(prefix); }

bool StringUtil::endsWith(StringView text, StringView suffix) { return text.ends_with(suffix); }

// ---- trimming ---------------------------------------------------------------------------------------

std::optional<String> StringUtil::ltrim(Text text) {
    if (!text) return std::nullopt;
    StringView t = *text;
    std::size_t b = 0;
    while (b < t.size() && isSpace(t[b])) ++b;
    // A copy is returned rather than a view, so the result does not depend on the caller's
    // storage.
    return String(t.substr(b));
}

std::optional<String> StringUtil::rtrim(Text text) {
    if (!text) return std::nullopt;
    StringView t = *text;
    std::size_t e = t.size();
    while (e > 0 && isSpace(t[e - 1])) --e;
    return String(t.substr(0, e));
}

std::optional<String> StringUtil::trim(Text text) {
    if (!text) return std::nullopt;
    return String(trimView(*text));
}

// ---- search, replace, positional edits ------------------------------------------------------------

String StringUtil::replace(StringView text, StringView search, StringView replacement) {
    String out;
    if (search.empty()) {
        // Between every two adjacent code units, at neither end.
        if (text.empty()) return out;
        // One replacement for each gap: "abc" with "-" becomes "a-b-c", 3 + 2 * 1 = 5 units. The
        // empty text has to return earlier, or size() - 1 would wrap around.
        out.reserve(text.size() + (text.size() - 1) * replacement.size());
        out.push_back(text[0]);
        for (std::size_t i = 1; i < text.size(); ++i) {
            out.append(replacement);
            out.push_back(text[i]);
        }
        return out;
    }
    if (search.size() == 1) {
        // The common case (the player id): a counted, allocated-once copy.
        const char16_t c = search[0];
        if (replacement.size() == 1) {
            out.assign(text);
            std::replace(out.begin(), out.end(), c, replacement[0]);
            return out;
        }
        const std::size_t count = std::size_t(std::count(text.begin(), text.end(), c));
        if (count == 0) return String(text);
        // The exact final length, because the loop below writes through a raw pointer without
        // bounds checks. For "a*b*c" with "*" replaced by "xy" it is 5 - 2 + 2 * 2 = 7.
        out.resize(text.size() - count + count * replacement.size());
        char16_t* o = out.data();
        const char16_t *p = text.data(), *end = p + text.size();
        for (;;) {
            const char16_t* q = std::find(p, end, c);
            o = std::copy(p, q, o);
            // The test comes after the copy, so the stretch behind the last match is written
            // before leaving.
            if (q == end) break;
            o = std::copy(replacement.begin(), replacement.end(), o);
            p = q + 1;
        }
        return out;
    }
    std::size_t at = text.find(search);
    if (at == StringView::npos) return String(text);
    if (replacement.size() > search.size()) {
        // Growing: count first, so the result is allocated once.
        std::size_t count = 0;
        // Must step over matches exactly as the copying loop does, left to right without overlap,
        // for the reserved size to be right.
        for (std::size_t p = at; p != StringView::npos; p = text.find(search, p + search.size())) ++count;
        out.reserve(text.size() + count * (replacement.size() - search.size()));
    } else {
        out.reserve(text.size());
    }
    std::size_t from = 0;
    do {
        out.append(text.data() + from, at - from);
        out.append(replacement);
        // The search resumes in the source text behind the match, so inserted text is never
        // searched again and a replacement containing the search text cannot loop. "aaa" with "aa"
        // replaced by "b" gives "ba".
        from = at + search.size();
        at = text.find(search, from);
    } while (at != StringView::npos);
    out.append(text.data() + from, text.size() - from);
    return out;
}

String StringUtil::remove(StringView text, StringView search) { return replace(text, search, u""); }

// The message split at every marker; piece i is followed by value i when there is one. So markers are
// filled in order, a marker without a value disappears, and a surplus value (index = number of markers)
// lands after the last piece; values beyond it are dropped.
String StringUtil::repalceByArray(StringView message, StringView marker, const rt::ListRef& values) {
    if (!values) return String(message);
    String out;
    out.reserve(message.size());
    std::vector<StringView> pieces = split(message, marker);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        out.append(pieces[i]);
        // With marker "*", "a*b" and the values 1, 2, 3 give "a1b2": 2 follows the last piece and
        // 3 is dropped. "a*b*c" with only 1 gives "a1bc".
        if (i < values->size()) out.append((*values)[i].toString());
    }
    return out;
}

String StringUtil::addAt(StringView text, StringView value, std::int64_t position) {
    // Out-of-range positions are pulled to the nearest end: a negative one prepends, one past the
    // length appends.
    std::size_t at = std::size_t(std::clamp<std::int64_t>(position, 0, std::int64_t(text.size())));
    String out;
    out.reserve(text.size() + value.size());
    out.append(text.substr(0, at)).append(value).append(text.substr(at));
    return out;
}

String StringUtil::replaceAt(StringView text, StringView value, std::int64_t begin, std::int64_t end) {
    const auto len = std::int64_t(text.size());
    begin = std::max<std::int64_t>(begin, 0);
    end = std::min(end, len);
    std::size_t head = std::size_t(std::min(begin, len));
    // A negative end counts back from the end of the text, whereas a negative begin has become 0.
    // For "abcdef" with begin 1 and end -1, head is 1 and tail is 5, leaving "a", the value and
    // "f". Head and tail are not compared, so callers should keep begin at or before the resolved
    // end; otherwise the units between them appear twice.
    std::size_t tail = std::size_t(end < 0 ? std::max<std::int64_t>(len + end, 0) : end);
    String out;
    out.reserve(head + value.size() + (text.size() - tail));
    out.append(text.substr(0, head)).append(value).append(text.substr(tail));
    return out;
}

String StringUtil::removeAt(StringView text, std::int64_t begin, std::int64_t end) {
    return replaceAt(text, u"", begin, end);
}

String StringUtil::fixNewlines(StringView text) { return replace(text, u"\r\n", u"\n"); }

// ---- encoding ---------------------------------------------------------------------------------------

String StringUtil::utf16to8(StringView text) {
    std::size_t size = 0;
    // These size classes must agree with the branches of the second loop, which writes through a
    // raw pointer. U+4E2D, for example, counts 3 and is written as 0xE4 0xB8 0xAD.
    for (char16_t c : text) size += c == 0 ? 2 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    String out(size, u'\0');
    char16_t* o = out.data();
    for (char16_t c : text) {
        if (c >= 1 && c <= 0x7F) {
            *o++ = c;
        } else if (c < 0x800) {  // also the zero character, never a zero byte
            *o++ = char16_t(0xC0 | ((c >> 6) & 0x1F));
            *o++ = char16_t(0x80 | (c & 0x3F));
        } else {  // surrogates one by one: a pair becomes two three-byte groups
            *o++ = char16_t(0xE0 | ((c >> 12) & 0x0F));
            *o++ = char16_t(0x80 | ((c >> 6) & 0x3F));
            *o++ = char16_t(0x80 | (c & 0x3F));
        }
    }
    return out;
}

String StringUtil::utf8to16(StringView bytes) {
    // Each group consumes at least one unit and writes at most one, so the input length is always
    // enough room; the surplus is cut off at the end.
    String out(bytes.size(), u'\0');
    char16_t* o = out.data();
    const std::size_t n = bytes.size();
    // Continuation units are not checked (low six bits only); a group cut off by the end gets zero bits.
    auto unit = [&](std::size_t i) -> unsigned { return i < n ? bytes[i] & 0x3Fu : 0u; };
    for (std::size_t i = 0; i < n;) {
        const unsigned b = bytes[i];
        if (b < 0x80) {
            *o++ = char16_t(b);
            i += 1;
        } else if (b >= 0xC0 && b <= 0xDF) {
            *o++ = char16_t(((b & 0x1F) << 6) | unit(i + 1));
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            *o++ = char16_t(((b & 0x0F) << 12) | (unit(i + 1) << 6) | unit(i + 2));
            i += 3;
        } else {  // stray continuation, 0xF0 and up, or a unit above 0xFF: skipped alone
            i += 1;
        }
    }
    out.resize(std::size_t(o - out.data()));
    return out;
}

String StringUtil::encodeCharset(StringView text, StringView charset) {
    // Tested first so that the decoder is only reached through an installed platform.
    if (!rt::Platform::installed()) return String(text);
    std::optional<String> decoded = rt::platform().decodeCharset(rt::toUtf8(text), String(charset));
    return decoded ? std::move(*decoded) : String(text);
}

// ---- HTML entities ----------------------------------------------------------------------------------

String StringUtil::HtmlEncode(StringView text) {
    String s(text);
    // The ampersand goes first, or it would hit the entities added by later steps: "<" would end
    // up as "&amp;lt;".
    s = replaceFirst(std::move(s), u"&", u"&amp;");
    s = replaceFirst(std::move(s), u">", u"&gt;");
    s = replaceFirst(std::move(s), u"<", u"&lt;");
    s = replaceFirst(std::move(s), u" ", u"&nbsp;");
    s = replaceFirst(std::move(s), u"\"", u"&quot;");
    s = replaceFirst(std::move(s), u"'", u"&apos;");
    // Comes after the bracket and space steps, so the inserted tag and its trailing space are not
    // themselves encoded.
    s = replaceFirst(std::move(s), u"\n", u"<br/> ");
    return s;
}

String StringUtil::HtmlEncodeAll(StringView text) {
    String s(text);
    // First for the same reason as in HtmlEncode. Unlike there, spaces are left alone.
    replaceAllInPlace(s, u"&", u"&amp;");
    replaceAllInPlace(s, u">", u"&gt;");
    replaceAllInPlace(s, u"<", u"&lt;");
    replaceAllInPlace(s, u"\"", u"&quot;");
    replaceAllInPlace(s, u"'", u"&apos;");
    replaceAllInPlace(s, u"\n", u"<br/> ");
    return s;
}

String StringUtil::HtmlDiscode(StringView text) {
    String s(text);
    s = replaceFirst(std::move(s), u"&gt;", u">");
    s = replaceFirst(std::move(s), u"&lt;", u"<");
    s = replaceFirst(std::move(s), u"&nbsp;", u" ");
    // Takes effect when a remaining "&nbsp;" stands right behind a space, which may be the one
    // just decoded: "&nbsp;&nbsp;" becomes " &nbsp;" and then a single space.
    s = replaceFirst(std::move(s), u" &nbsp;", u" ");
    s = replaceFirst(std::move(s), u"&quot;", u"\"");
    s = replaceFirst(std::move(s), u"&apos;", u"'");
    s = replaceFirst(std::move(s), u"<br/> ", u"\n");
    // Decoded last so that text is unescaped only one level: "&amp;lt;" becomes "&lt;" and not
    // "<".
    s = replaceFirst(std::move(s), u"&amp;", u"&");
    return s;
}

String StringUtil::HtmlDiscodeAll(StringView text) {
    String s(text);
    replaceAllInPlace(s, u"&gt;", u">");
    replaceAllInPlace(s, u"&lt;", u"<");
    replaceAllInPlace(s, u"&nbsp;", u" ");
    replaceAllInPlace(s, u"&quot;", u"\"");
    replaceAllInPlace(s, u"&apos;", u"'");
    replaceAllInPlace(s, u"<br/>", u"\n");
    // Last again, so an ampersand produced here cannot form an entity that an earlier step would
    // decode.
    replaceAllInPlace(s, u"&amp;", u"&");
    return s;
}

// ---- display and formatting -------------------------------------------------------------------------

std::size_t StringUtil::getStringLength(StringView text) {
    std::size_t n = 0;
    for (char16_t c : text) n += c > 0xFF ? 2 : 1;
    return n;
}

String StringUtil::setName(StringView text, int wideSize) {
    if (wideSize <= 0) return {};
    // The limit is in narrow columns, two for each wide character. "ab中文" with wideSize 2 measures
    // 6 against 4, so the last character goes and "ab中" remains.
    const std::size_t limit = 2 * std::size_t(wideSize);
    std::size_t length = getStringLength(text), keep = text.size();
    while (keep > 0 && length > limit) length -= text[--keep] > 0xFF ? 2 : 1;
    return String(text.substr(0, keep));
}

std::optional<String> StringUtil::getString(Text text, double width, bool showEllipsis, double fontSize) {
    if (!text) return std::nullopt;
    StringView t = *text;
    if (t.empty() || width <= 0) return String(t);
    rt::TextField field;
    field.setDefaultTextFormat(rt::TextFieldFormat(u"SimSun", fontSize));
    field.setText(String(t));
    if (field.textWidth() <= width) return String(t);
    // Prefix widths need not grow by a character's own width (kerning, shaping), so each prefix is
    // measured as laid out, in order, and the first one too wide decides.
    field.setText(String());
    for (std::size_t i = 0; i < t.size(); ++i) {
        field.appendText(t.substr(i, 1));
        if (field.textWidth() > width) {
            if (!showEllipsis) return String(t.substr(0, i));
            // Two fitting units are given up along with the one that overflowed to make room for
            // the dots; the shortened text is not measured again. If fewer than two units fitted,
            // the whole text is returned uncut.
            if (i >= 2) return String(t.substr(0, i - 2)) + u"...";
            return String(t);
        }
    }
    return String(t);
}

String StringUtil::getFileName(Text address) {
    // The literal text "null" is treated like an absent address.
    if (!address || address->empty() || *address == u"null") return {};
    StringView a = *address;
    std::size_t slash = a.rfind(u'/');
    std::size_t start = slash == StringView::npos ? 0 : slash + 1;
    std::size_t dot = a.rfind(u'.');
    // A dot before the last slash belongs to a directory, so "a.b/name" gives "name". Otherwise
    // only the last extension is dropped: "x/y.tar.gz" gives "y.tar", and "x/.cfg" gives the empty
    // text.
    if (dot == StringView::npos || dot < start) return String(a.substr(start));
    return String(a.substr(start, dot - start));
}

String StringUtil::getChineseNum(int digit) {
    static constexpr StringView numerals = u"零一二三四五六七八九";
    if (digit < 0 || digit > 9) return {};
    // The digit can serve as the index because each numeral is a single UTF-16 unit.
    return String(numerals.substr(std::size_t(digit), 1));
}

String StringUtil::toHtml(StringView text, StringView colour) {
    // The "#" is supplied here, so the colour is passed as bare digits such as "ff0000". The text
    // is inserted as it stands, and markup in it remains markup.
    String out = u"<font color='#";
    out.append(colour).append(u"'>").append(text).append(u"</font>");
    return out;
}

String StringUtil::addNewClassCode(StringView className, StringView body) {
    String out;
    out.append(u"package\n{\n");
    out.append(u"\timport ").append(ContainerClassQualified).append(u";\n\n");
    out.append(u"\tpublic class ")
        .append(className)
        .append(u" extends ")
        .append(ContainerClass)
        .append(u"\n");
    out.append(u"\t{\n");
    // The constructor repeats className, since its name has to match the class.
    out.append(u"\t\tpublic function ").append(className).append(u"()\n");
    out.append(u"\t\t{\n\n\t\t}\n");
    // The body goes in verbatim after the constructor, so it brings its own indentation and final
    // newline; without that newline the closing brace continues its last line.
    out.append(body);
    out.append(u"\t}\n}");
    return out;
}

}  // namespace pelmo
