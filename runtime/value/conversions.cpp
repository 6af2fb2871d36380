// ECMAScript number <-> text conversions and the integer conversions.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "runtime/value/value.h"
#include "runtime/value/value_detail.h"

namespace rt {

namespace {

// Turns doubles into text and text into doubles, wraps doubles to 32-bit integers, recognises
// index keys and flattens nested lists to comma-separated text. Both number-to-string functions go
// through formatNumber, which lays out the digits that shortestDigits yields. In the other
// direction stringToNumber trims and validates the text, then hands prefixed integers to
// radixToDouble and the rest to decimalToDouble, so neither helper has to reject bad input. No
// state survives a call.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// StrWhiteSpaceChar: WhiteSpace (incl. every Zs character and U+FEFF) and LineTerminator.
bool isStrWhiteSpace(char16_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// 99 is above every radix used here, so one `>= radix` test refuses both foreign characters and
// digits that are too large, such as 'g' (16) in hexadecimal.
int digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

// Exact rounding of a binary/octal/hexadecimal integer: the first 64 significant bits plus a sticky bit
// for the rest, so that the final uint64 -> double conversion rounds once, to nearest even.
double radixToDouble(StringView digits, int bitsPerDigit) {
    std::uint64_t mant = 0;
    int kept = 0;
    int dropped = 0;
    bool sticky = false;
    for (char16_t c : digits) {
        const int d = digitValue(c);
        for (int b = bitsPerDigit - 1; b >= 0; --b) {
            const unsigned bit = (d >> b) & 1;
            // Leading zeros don't use up the 64 kept bits; an all-zero literal leaves mant at 0.
            if (kept == 0 && bit == 0) continue;
            if (kept < 64) {
                mant = (mant << 1) | bit;
                ++kept;
            } else {
                sticky |= bit != 0;
                ++dropped;
            }
        }
    }
    if (sticky) mant |= 1;  // below the 54th bit, so it only breaks ties
    // Scaling restores the bits that were cut: 0x1 followed by sixteen zeros has 65 bits, so mant
    // is 2^63, dropped is 1 and the result 2^64.
    return std::ldexp(static_cast<double>(mant), dropped);
}

}  // namespace

namespace detail {

// Walks nested lists with an explicit stack, so deep nesting costs heap rather than call stack.
// Each frame on the stack has its list in path, pushed and popped together. [1, [2, null], 3]
// gives "1,2,,3".
String joinList(const List& root) {
    String out;
    struct Frame {
        const List* list;
        std::size_t next;
    };
    std::vector<Frame> stack{{&root, 0}};
    PathSet path;
    path.push(&root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.list->size()) {
            stack.pop_back();
            path.pop();
            continue;
        }
        // Advanced before any descent, so the parent resumes after the nested list once that frame
        // is popped.
        const std::size_t i = f.next++;
        // Written before the type is looked at, so null, undefined and a cyclic reference still
        // leave their empty slot.
        if (i > 0) out.push_back(u',');
        const Value& v = (*f.list)[i];
        switch (v.type()) {
            case Value::Type::Undefined:
            case Value::Type::Null:
                break;
            case Value::Type::List: {
                const List* inner = &v.asList();
                // A list that is still open further up would recurse forever; it adds no text
                // instead.
                if (!path.contains(inner)) {
                    path.push(inner);
                    stack.push_back({inner, 0});  // f is not used past this point
                }
                break;
            }
            case Value::Type::Record:
                out += u"[object Object]";
                break;
            case Value::Type::String:
                out += v.asString();
                break;
            default:
                out += v.toString();
                break;
        }
    }
    return out;
}

}  // namespace detail

namespace detail {

// Returns the end of the text and writes no terminator. The longest result is 25 characters (sign,
// "0.", five zeros, 17 digits), which the callers' 32-byte buffers hold.
char* formatNumber(double x, char* out) {
    auto put = [&out](const char* s) {
        while (*s) *out++ = *s++;
        return out;
    };
    if (std::isnan(x)) return put("NaN");
    // Zero, like NaN and infinity, must leave before shortestDigits, whose digit loop would
    // produce nothing for it.
    if (x == 0) return put("0");  // both zeros
    if (x < 0) {
        *out++ = '-';
        x = -x;
    }
    if (std::isinf(x)) return put("Infinity");
    int n = 0;

    char digits[20];
    const int k = shortestDigits(x, digits, n);  // value = 0.digits × 10^n
    auto copy = [&out](const char* s, int count) {
        for (int i = 0; i < count; ++i) *out++ = s[i];
    };
    // Integers, padded with zeros: 1200 has digits "12", k = 2, n = 4. 1e21 has n = 22 and takes
    // the exponent form.
    if (k <= n && n <= 21) {
        copy(digits, k);
        for (int i = k; i < n; ++i) *out++ = '0';
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 123.45 has k = 5, n = 3.
        copy(digits, n);
        *out++ = '.';
        copy(digits + n, k - n);
    } else if (-6 < n && n <= 0) {
        *out++ = '0';
        *out++ = '.';
        // 0.000001 has n = -5, hence five zeros before the 1; 1e-7 has n = -6 and goes to the
        // exponent form.
        for (int i = n; i < 0; ++i) *out++ = '0';
        copy(digits, k);
    } else {
        *out++ = digits[0];
        if (k > 1) {
            *out++ = '.';
            copy(digits + 1, k - 1);
        }
        *out++ = 'e';
        *out++ = n - 1 < 0 ? '-' : '+';
        out = std::to_chars(out, out + 4, std::abs(n - 1)).ptr;
    }
    return out;
}

}  // namespace detail

std::string numberToUtf8(double x) {
    char buf[32];
    return std::string(buf, detail::formatNumber(x, buf));
}

String numberToString(double x) {
    char buf[32];
    return String(buf, detail::formatNumber(x, buf));
}

double stringToNumber(StringView s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isStrWhiteSpace(s[b])) ++b;
    while (e > b && isStrWhiteSpace(s[e - 1])) --e;
    s = s.substr(b, e - b);
    // Blank text counts as zero; the return also makes the s[0] reads below valid.
    if (s.empty()) return 0;

    // NonDecimalIntegerLiteral: no sign, no separators, at least one digit.
    if (s.size() > 2 && s[0] == u'0') {
        // A bare "0x" or a signed "-0x10" isn't handled here: the decimal path stops at the x and
        // returns NaN.
        int bits = 0, radix = 0;
        switch (s[1]) {
            case u'x':
            case u'X':
                bits = 4;
                radix = 16;
                break;
            case u'o':
            case u'O':
                bits = 3;
                radix = 8;
                break;
            case u'b':
            case u'B':
                bits = 1;
                radix = 2;
                break;
            default:
                break;
        }
        if (bits) {
            StringView digits = s.substr(2);
            // radixToDouble doesn't check its digits, so all of them are checked first.
            for (char16_t c : digits)
                if (digitValue(c) >= radix) return kNaN;
            return radixToDouble(digits, bits);
        }
    }

    // StrDecimalLiteral.
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == u'+' || s[0] == u'-') {
        negative = s[0] == u'-';
        i = 1;
    }
    StringView rest = s.substr(i);
    if (rest == u"Infinity") return negative ? -kInf : kInf;

    // Only characters already matched as digit, sign, point or exponent are copied, so narrowing
    // to char loses nothing.
    std::string ascii;
    ascii.reserve(rest.size());
    std::size_t j = 0;
    // Counts digits on both sides of the point: "5." and ".5" pass, while "." or a lone sign gives
    // NaN.
    int mantDigits = 0;
    while (j < rest.size() && isDigit(rest[j])) ascii.push_back(static_cast<char>(rest[j++])), ++mantDigits;
    if (j < rest.size() && rest[j] == u'.') {
        ascii.push_back('.');
        ++j;
        while (j < rest.size() && isDigit(rest[j]))
            ascii.push_back(static_cast<char>(rest[j++])), ++mantDigits;
    }
    if (mantDigits == 0) return kNaN;
    if (j < rest.size() && (rest[j] == u'e' || rest[j] == u'E')) {
        ascii.push_back('e');
        ++j;
        if (j < rest.size() && (rest[j] == u'+' || rest[j] == u'-'))
            ascii.push_back(static_cast<char>(rest[j++]));
        int expDigits = 0;
        while (j < rest.size() && isDigit(rest[j]))
            ascii.push_back(static_cast<char>(rest[j++])), ++expDigits;
        if (expDigits == 0) return kNaN;
    }
    // Leftover text voids the whole literal: "12px" is NaN, not 12.
    if (j != rest.size()) return kNaN;
    // The sign travels separately, which lets "-0" come out as negative zero.
    return detail::decimalToDouble(ascii.data(), ascii.data() + ascii.size(), negative);
}

// Reinterprets the wrapped value: 4294967295 becomes -1.
std::int32_t toInt32(double x) { return static_cast<std::int32_t>(toUint32(x)); }

std::uint32_t toUint32(double x) {
    // NaN fails both comparisons and is caught by the next line, before any cast that would be
    // undefined for it.
    if (x >= 0 && x < 4294967296.0) return static_cast<std::uint32_t>(x);
    if (!std::isfinite(x)) return 0;
    double m = std::fmod(std::trunc(x), 4294967296.0);  // exact
    // fmod keeps the sign of its dividend: -1 stays -1 and becomes 4294967295 here.
    if (m < 0) m += 4294967296.0;
    return static_cast<std::uint32_t>(m);
}

// Accepts only the canonical spelling, so "0" passes and "01" doesn't. index may be null and is
// written only on success.
bool isArrayIndex(StringView key, std::uint32_t* index) {
    const std::size_t n = key.size();
    if (n == 0 || n > 10 || !isDigit(key[0]) || (key[0] == u'0' && n > 1)) return false;
    std::uint64_t v = 0;
    for (char16_t c : key) {
        if (!isDigit(c)) return false;
        v = v * 10 + (c - u'0');
    }
    // Ten digits can't overflow the 64-bit v, so the limit can be tested once at the end;
    // 4294967295 is already refused.
    if (v > 4294967294ULL) return false;
    if (index) *index = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace rt
