// JSON.parse over Value on RapidJSON's SAX reader: every text, its errors and their offsets. Ordinary
// text is read by the direct reader first (json_reader.cpp); JSON.stringify is json_writer.cpp.
//
// The reader works on UTF-16 code units as they are, so lone surrogates pass through untouched. Two things
// RapidJSON refuses that JSON.parse accepts are handled by a second attempt on a repaired copy (normal
// input never pays for it): "\uD800"-style escapes of a lone high surrogate, and numbers beyond the double
// range, which JSON.parse reads as ±Infinity (or 0).
#include "runtime/value/json.h"

#include <rapidjson/encodings.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "runtime/value/value_detail.h"

namespace rt::jsonio {

// UTF-16 code units without surrogate checks: "\uDC00" escapes encode as the unit itself, and since source
// and target are the same type, RapidJSON copies raw units (lone surrogates included) verbatim.
struct Units : rapidjson::UTF16<char16_t> {
    template <typename OutputStream>
    static void Encode(OutputStream& os, unsigned codepoint) {
        if (codepoint <= 0xFFFF) {
            os.Put(static_cast<char16_t>(codepoint));
        } else {
            const unsigned v = codepoint - 0x10000;
            os.Put(static_cast<char16_t>((v >> 10) | 0xD800));
            os.Put(static_cast<char16_t>((v & 0x3FF) | 0xDC00));
        }
    }
    template <typename OutputStream>
    static void EncodeUnsafe(OutputStream& os, unsigned codepoint) {
        Encode(os, codepoint);
    }
};

// Input over a text of known length (UTF-16 units or UTF-8 bytes); reads '\0' past the end, which is
// where RapidJSON stops.
template <class C>
struct BasicInStream {
    using Ch = C;
    BasicInStream(const Ch* b, const Ch* e) : begin(b), cur(b), end(e) {}
    Ch Peek() const { return cur != end ? *cur : Ch(0); }
    Ch Take() { return cur != end ? *cur++ : Ch(0); }
    std::size_t Tell() const { return static_cast<std::size_t>(cur - begin); }
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }
    const Ch* begin;
    const Ch* cur;
    const Ch* end;
};
using InStream = BasicInStream<char16_t>;
using InStream8 = BasicInStream<char>;

}  // namespace rt::jsonio

namespace rapidjson {
template <class C>
struct StreamTraits<rt::jsonio::BasicInStream<C>> {
    enum { copyOptimization = 1 };
};
}  // namespace rapidjson

namespace rt {

namespace {

using jsonio::InStream;
using jsonio::InStream8;
using jsonio::Units;

// Neither kParseFullPrecisionFlag (this RapidJSON's full-precision conversion can fail an assertion) nor
// kParseNumbersAsStringsFlag (it garbles digits for UTF-16 targets): fractional numbers are converted
// again from the text instead, see Builder::Double.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag;

template <class C>
std::size_t numberLength(std::basic_string_view<C> t, std::size_t i, std::size_t* intDigits,
                         std::size_t* posExpDigits);

// A JSON number's text (UTF-16 units or bytes), correctly rounded.
template <class C>
double toDouble(const C* s, std::size_t len) {
    const bool negative = s[0] == u'-';
    const C* p = s + (negative ? 1 : 0);
    const C* e = s + len;
    // Small integers, the bulk of real data, are exact without the general conversion.
    if (e - p <= 15) {
        std::uint64_t v = 0;
        const C* q = p;
        while (q < e && *q >= u'0' && *q <= u'9') v = v * 10 + (*q++ - u'0');
        if (q == e) {
            const double d = static_cast<double>(v);
            return negative ? -d : d;
        }
    }
    char small[64];
    std::string big;
    char* buf = small;
    if (static_cast<std::size_t>(e - p) > sizeof small) {
        big.resize(static_cast<std::size_t>(e - p));
        buf = big.data();
    }
    char* w = buf;
    for (const C* q = p; q < e; ++q) *w++ = static_cast<char>(*q);
    return detail::decimalToDouble(buf, w, negative);
}

// Builds the value while RapidJSON reads (detail::ValueTree).
template <class In>
class Builder {
public:
    using Ch = char16_t;  // what the reader hands over: UTF-16 units, whatever the input is

    explicit Builder(const In& in) : in_(in), tree_(items_, members_) {}

    bool Null() { return add(Value(nullptr)); }
    bool Bool(bool b) { return add(Value(b)); }
    // Integers come exact (Int(0) only for "-0"); 64-bit ones round once on conversion.
    bool Int(int i) { return add(Value(i == 0 ? -0.0 : static_cast<double>(i))); }
    bool Uint(unsigned u) { return add(Value(static_cast<double>(u))); }
    bool Int64(int64_t i) { return add(Value(static_cast<double>(i))); }
    bool Uint64(uint64_t u) { return add(Value(static_cast<double>(u))); }
    // RapidJSON's own value here may be off by an ulp; convert the number's text, correctly rounded. The
    // reader works on a local copy of the stream while it reads a number, so the stream we handed in is
    // still at the number's start.
    bool Double(double d) {
        const std::size_t at = in_.Tell();
        const std::basic_string_view<typename In::Ch> all(in_.begin,
                                                          static_cast<std::size_t>(in_.end - in_.begin));
        std::size_t intDigits, expDigits;
        const std::size_t len = numberLength(all, at, &intDigits, &expDigits);
        return add(Value(len ? toDouble(in_.cur, len) : d));
    }
    bool RawNumber(const Ch*, rapidjson::SizeType, bool) { return false; }
    bool String(const Ch* s, rapidjson::SizeType len, bool) { return add(Value(StringView(s, len))); }
    bool Key(const Ch* s, rapidjson::SizeType len, bool) {
        tree_.key(s, len);
        return true;
    }
    // Past the depth limit the reader stops (kParseErrorTermination, which nothing else here raises).
    bool StartObject() {
        if (tree_.depth() == kMaxJsonDepth) return false;
        tree_.openRecord();
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        tree_.closeRecord();
        return true;
    }
    bool StartArray() {
        if (tree_.depth() == kMaxJsonDepth) return false;
        tree_.openList();
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        tree_.closeList();
        return true;
    }

    Value take() { return tree_.take(); }

private:
    bool add(Value v) {
        tree_.add(std::move(v));
        return true;
    }

    const In& in_;
    // The tree's scratch stacks: declared before it, as it holds them.
    std::vector<Value> items_;
    std::vector<Record::Entry> members_;
    detail::ValueTree tree_;
};

struct Attempt {
    Value value;
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    std::size_t offset = 0;
};

template <class Source, class C>
Attempt attempt(std::basic_string_view<C> text) {
    using In = jsonio::BasicInStream<C>;
    Attempt a;
    In in(text.data(), text.data() + text.size());
    Builder<In> builder(in);
    rapidjson::GenericReader<Source, Units> reader;
    rapidjson::ParseResult r = reader.template Parse<kParseFlags>(in, builder);
    if (r.IsError()) {
        a.code = r.Code();
        a.offset = r.Offset();
    } else if (in.Tell() < text.size()) {
        // A NUL code unit reads as the end of the text; nothing may follow the value, NUL included.
        a.code = rapidjson::kParseErrorDocumentRootNotSingular;
        a.offset = in.Tell();
    } else {
        a.value = builder.take();
    }
    return a;
}

int hex4(StringView t, std::size_t i) {
    if (i + 4 > t.size()) return -1;
    int v = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        const char16_t c = t[k];
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return -1;
        v = v * 16 + d;
    }
    return v;
}

template <class C>
bool isDigit(C c) {
    return c >= u'0' && c <= u'9';
}

// Length of the JSON number at i (grammar -?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?, optional parts only
// when complete); 0 when there is none. Also reports the integer digits and the exponent's digits.
template <class C>
std::size_t numberLength(std::basic_string_view<C> t, std::size_t i, std::size_t* intDigits,
                         std::size_t* posExpDigits) {
    const std::size_t start = i;
    if (i < t.size() && t[i] == u'-') ++i;
    const std::size_t intStart = i;
    if (i < t.size() && t[i] == u'0')
        ++i;
    else if (i < t.size() && t[i] >= u'1' && t[i] <= u'9')
        while (i < t.size() && isDigit(t[i])) ++i;
    else
        return 0;
    *intDigits = i - intStart;
    if (i + 1 < t.size() && t[i] == u'.' && isDigit(t[i + 1])) {
        i += 2;
        while (i < t.size() && isDigit(t[i])) ++i;
    }
    *posExpDigits = 0;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        std::size_t j = i + 1;
        bool neg = false;
        if (j < t.size() && (t[j] == u'+' || t[j] == u'-')) neg = t[j++] == u'-';
        if (j < t.size() && isDigit(t[j])) {
            while (j < t.size() && t[j] == u'0') ++j;  // leading zeros add nothing
            const std::size_t sig = j;
            while (j < t.size() && isDigit(t[j])) ++j;
            if (!neg) *posExpDigits = j - sig;
            i = j;
        }
    }
    return i - start;
}

// The repaired copy of a text and where its offsets came from: after the unit at newPos, offsets map to
// oldPos + (offset - newPos).
struct Repaired {
    String text;
    std::vector<std::pair<std::size_t, std::size_t>> shifts;  // (newPos, oldPos), ascending
    bool changed = false;

    std::size_t original(std::size_t offset) const {
        auto it = std::upper_bound(shifts.begin(), shifts.end(), std::make_pair(offset, SIZE_MAX));
        if (it == shifts.begin()) return offset;
        --it;
        return it->second + (offset - it->first);
    }
};

// Rewrites, with the lexical state of JSON (in or out of a string, escapes), the lone high surrogate
// escapes as raw units and the numbers RapidJSON finds too big as an equal short form padded with
// spaces. A number is only rewritten when its replacement fits, so offsets past it stay the same.
Repaired repair(StringView t) {
    Repaired r;
    r.text.reserve(t.size());
    bool inString = false;
    std::size_t i = 0;
    while (i < t.size()) {
        const char16_t c = t[i];
        if (inString) {
            if (c == u'"') {
                inString = false;
            } else if (c == u'\\' && i + 1 < t.size()) {
                const int cp = t[i + 1] == u'u' ? hex4(t, i + 2) : -1;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    const bool pairFollows = i + 7 < t.size() && t[i + 6] == u'\\' && t[i + 7] == u'u' &&
                                             hex4(t, i + 8) >= 0xDC00 && hex4(t, i + 8) <= 0xDFFF;
                    if (pairFollows) {
                        r.text.append(t.substr(i, 12));
                        i += 12;
                    } else {
                        r.text.push_back(static_cast<char16_t>(cp));
                        i += 6;
                        r.shifts.emplace_back(r.text.size(), i);
                        r.changed = true;
                    }
                    continue;
                }
                r.text.append(t.substr(i, 2));
                i += 2;
                continue;
            }
            r.text.push_back(c);
            ++i;
            continue;
        }
        if (c == u'"') {
            inString = true;
            r.text.push_back(c);
            ++i;
            continue;
        }
        if (c == u'-' || isDigit(c)) {
            std::size_t intDigits = 0, expDigits = 0;
            const std::size_t len = numberLength(t, i, &intDigits, &expDigits);
            if (len == 0) {
                r.text.push_back(c);
                ++i;
                continue;
            }
            if (expDigits >= 3 || intDigits >= 300) {
                const double d = toDouble(t.data() + i, len);
                std::string rep;
                if (std::isinf(d)) {
                    rep = d < 0 ? "-9e308" : "9e308";  // beyond the range: reads back as ±Infinity
                } else if (d == 0) {
                    rep = std::signbit(d) ? "-0" : "0";
                } else {
                    char buf[40];
                    rep.assign(buf, detail::formatScientific(d, buf));
                }
                if (rep.size() <= len) {
                    r.text.append(rep.begin(), rep.end());
                    r.text.append(len - rep.size(), u' ');
                    r.changed = true;
                    i += len;
                    continue;
                }
            }
            r.text.append(t.substr(i, len));
            i += len;
            continue;
        }
        r.text.push_back(c);
        ++i;
    }
    return r;
}

std::string errorText(StringView text, rapidjson::ParseErrorCode code, std::size_t offset) {
    std::string reason = code == rapidjson::kParseErrorTermination
                             ? "Nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels."
                             : rapidjson::GetParseError_En(code);
    // RapidJSON names a raw control character in a string an invalid escape; say what it is.
    if (code == rapidjson::kParseErrorStringEscapeInvalid && offset < text.size() && text[offset] < 0x20)
        reason = "Unescaped control character in string.";
    return "JSON parse error at offset " + std::to_string(offset) + ": " + reason;
}

}  // namespace

JsonParse parseJson(StringView text) {
    JsonParse out;
    if (detail::readJson(text, &out.value)) return out;
    return detail::parseJsonChecked(text);
}

JsonParse parseJsonUtf8(std::string_view utf8) {
    JsonParse out;
    if (detail::readJson(utf8, &out.value)) return out;
    return detail::parseJsonUtf8Checked(utf8);
}

JsonParse parseJsonLatin1(std::string_view bytes) {
    JsonParse out;
    if (detail::readJsonLatin1(bytes, &out.value)) return out;
    String text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<unsigned char>(bytes[i]);
    return detail::parseJsonChecked(text);
}

JsonParse detail::parseJsonChecked(StringView text) {
    JsonParse out;
    Attempt a = attempt<Units>(text);
    if (a.code == rapidjson::kParseErrorNone) {
        out.value = std::move(a.value);
        return out;
    }
    if (a.code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid ||
        a.code == rapidjson::kParseErrorNumberTooBig) {
        const Repaired r = repair(text);
        if (r.changed) {
            Attempt b = attempt<Units>(StringView(r.text));
            if (b.code == rapidjson::kParseErrorNone) {
                out.value = std::move(b.value);
                return out;
            }
            out.error = errorText(text, b.code, r.original(b.offset));
            return out;
        }
    }
    out.error = errorText(text, a.code, a.offset);
    return out;
}

// Straight from the bytes when they are well-formed; anything the reader refuses (bytes that are not
// UTF-8, the repairs above, any error) goes the way of the decoded text, with its offsets and messages.
JsonParse detail::parseJsonUtf8Checked(std::string_view utf8) {
    Attempt a = attempt<rapidjson::UTF8<char>>(utf8);
    if (a.code == rapidjson::kParseErrorNone) {
        JsonParse out;
        out.value = std::move(a.value);
        return out;
    }
    return parseJsonChecked(fromUtf8(utf8));
}

}  // namespace rt
