// The direct JSON reader: ordinary, well-formed text straight into Values in one pass, with no events
// in between and no transcoding step of its own. It takes only what it is sure of and declines the rest
// (any error, numbers near the double range, deep nesting, malformed UTF-8), which then goes the way of
// RapidJSON's reader with its repairs, messages and offsets: so what it gives is what that way gives.
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/value/value_detail.h"

namespace rt::detail {

namespace {

// Deeper text is left to the other reader, which has its own rules for it.
constexpr std::size_t kMaxDepth = 256;
// A decoded string this long is sized once ahead and handed to its value, not copied: a text of
// megabytes grown by doubling and then copied would need several times its size for a moment.
constexpr std::size_t kLongText = 1 << 14;

// Scratch stacks kept between parses (a parse never runs inside another on one thread); a very large
// parse gives its memory back.
struct Scratch {
    std::vector<Value> items;
    std::vector<Record::Entry> members;
    String text;
    bool busy = false;
    void trim() {
        constexpr std::size_t kKeep = 1 << 14;
        if (items.capacity() > kKeep) std::vector<Value>().swap(items);
        if (members.capacity() > kKeep) std::vector<Record::Entry>().swap(members);
        if (text.capacity() > kKeep) String().swap(text);
    }
};

// C is char16_t for UTF-16 text and char for bytes: UTF-8, or with latin1 one character per byte (a flag
// rather than a third copy of the reader, which made the other two slower).
template <class C>
class Reader {
public:
    Reader(const C* b, const C* e, Scratch& s, bool latin1 = false)
        : p_(b), end_(e), latin1_(latin1), tree_(s.items, s.members), text_(s.text) {}

    bool read(Value* out) {
        const bool ok = run();
        if (ok)
            *out = tree_.take();
        else
            tree_.abandon();
        return ok;
    }

private:
    bool run() {
        skipSpace();
        for (;;) {
            // A value.
            if (p_ == end_) return false;
            switch (*p_) {
                case C('{'): {
                    if (tree_.depth() >= kMaxDepth) return false;
                    tree_.openRecord();
                    ++p_;
                    skipSpace();
                    if (p_ != end_ && *p_ == C('}')) {
                        ++p_;
                        tree_.closeRecord();
                        break;
                    }
                    if (!key()) return false;
                    continue;
                }
                case C('['): {
                    if (tree_.depth() >= kMaxDepth) return false;
                    tree_.openList();
                    ++p_;
                    skipSpace();
                    if (p_ != end_ && *p_ == C(']')) {
                        ++p_;
                        tree_.closeList();
                        break;
                    }
                    continue;
                }
                case C('"'): {
                    ++p_;
                    const C* from = p_;
                    const std::size_t plain = plainRun();
                    if (p_ != end_ && *p_ == C('"')) {
                        ++p_;
                        if constexpr (sizeof(C) == 2)
                            tree_.add(Value(StringView(from, plain)));
                        else
                            tree_.add(Value(String(from, from + plain)));  // ASCII, widened
                        break;
                    }
                    if (!restOfString(from, plain)) return false;
                    tree_.add(decodedText());
                    break;
                }
                case C('t'):
                    if (!word("true")) return false;
                    tree_.add(Value(true));
                    break;
                case C('f'):
                    if (!word("false")) return false;
                    tree_.add(Value(false));
                    break;
                case C('n'):
                    if (!word("null")) return false;
                    tree_.add(Value(nullptr));
                    break;
                default: {
                    double d;
                    if (!number(&d)) return false;
                    tree_.add(Value(d));
                }
            }
            // After a value: close what ends here, then find where the next value goes.
            for (;;) {
                skipSpace();
                if (tree_.depth() == 0) return p_ == end_;
                if (p_ == end_) return false;
                const C c = *p_++;
                if (tree_.inList()) {
                    if (c == C(']')) {
                        tree_.closeList();
                        continue;
                    }
                    if (c != C(',')) return false;
                    skipSpace();
                    break;
                }
                if (c == C('}')) {
                    tree_.closeRecord();
                    continue;
                }
                if (c != C(',')) return false;
                skipSpace();
                if (!key()) return false;
                break;
            }
        }
    }

    // A member's key and its colon; the member waits in the tree for its value.
    bool key() {
        if (p_ == end_ || *p_ != C('"')) return false;
        ++p_;
        const C* from = p_;
        const std::size_t plain = plainRun();
        if (p_ != end_ && *p_ == C('"')) {
            ++p_;
            if constexpr (sizeof(C) == 2)
                tree_.key(from, plain);
            else
                tree_.key(from, from + plain);  // ASCII, widened
        } else {
            if (!restOfString(from, plain)) return false;
            tree_.key(text_);
        }
        skipSpace();
        if (p_ == end_ || *p_ != C(':')) return false;
        ++p_;
        skipSpace();
        return true;
    }

    void skipSpace() {
        while (p_ != end_ && (*p_ == C(' ') || *p_ == C('\n') || *p_ == C('\r') || *p_ == C('\t'))) ++p_;
    }

    bool word(const char* w) {
        for (; *w; ++w, ++p_)
            if (p_ == end_ || *p_ != C(*w)) return false;
        return true;
    }

    // Units that stand for themselves in a string: no quote, backslash or control character, and for
    // bytes only ASCII. Stops at the first other one; returns how many it passed.
    std::size_t plainRun() {
        const C* from = p_;
#if defined(__SSE2__)
        // Sixteen bytes (eight units) at a time through long texts.
        constexpr std::ptrdiff_t kStep = 16 / sizeof(C);
        while (end_ - p_ >= kStep) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            __m128i special;
            if constexpr (sizeof(C) == 1) {
                // Signed bytes: from 0x80 up they are negative, so one comparison takes them and the
                // control characters.
                special = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
            } else {
                // Units from 0x8000 are negative as signed: kept apart from the control characters.
                const __m128i control = _mm_andnot_si128(_mm_cmplt_epi16(v, _mm_setzero_si128()),
                                                         _mm_cmplt_epi16(v, _mm_set1_epi16(0x20)));
                special = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')),
                                                             _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))));
            }
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
            if (mask) {
                p_ += __builtin_ctz(mask) / sizeof(C);
                return static_cast<std::size_t>(p_ - from);
            }
            p_ += kStep;
        }
#endif
        if constexpr (sizeof(C) == 1) {
            while (p_ != end_) {
                const auto u = static_cast<unsigned char>(*p_);
                if (u < 0x20 || u >= 0x80 || u == '"' || u == '\\') break;
                ++p_;
            }
        } else {
            while (p_ != end_) {
                const char16_t u = *p_;
                if (u < 0x20 || u == u'"' || u == u'\\') break;
                ++p_;
            }
        }
        return static_cast<std::size_t>(p_ - from);
    }

    // The rest of a string whose first `plain` units from `from` are plain, into text_; p_ after the
    // closing quote.
    bool restOfString(const C* from, std::size_t plain) {
        text_.assign(from, from + plain);
        bool sized = false;
        for (;;) {
            if (!sized && text_.size() >= kLongText) {
                text_.reserve(text_.size() + unitsLeft());
                sized = true;
            }
            if (p_ == end_) return false;
            const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<C>>(*p_));
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++p_ == end_) return false;
                const C e = *p_++;
                switch (e) {
                    case C('"'):
                    case C('\\'):
                    case C('/'):
                        text_.push_back(static_cast<char16_t>(e));
                        break;
                    case C('b'):
                        text_.push_back(u'\b');
                        break;
                    case C('f'):
                        text_.push_back(u'\f');
                        break;
                    case C('n'):
                        text_.push_back(u'\n');
                        break;
                    case C('r'):
                        text_.push_back(u'\r');
                        break;
                    case C('t'):
                        text_.push_back(u'\t');
                        break;
                    case C('u'): {
                        // The unit itself, surrogates included: a pair of escapes gives the pair.
                        if (end_ - p_ < 4) return false;
                        unsigned u = 0;
                        for (int k = 0; k < 4; ++k) {
                            const int h = hexDigitValue(
                                static_cast<char32_t>(static_cast<std::make_unsigned_t<C>>(p_[k])));
                            if (h < 0) return false;
                            u = u * 16 + unsigned(h);
                        }
                        p_ += 4;
                        text_.push_back(static_cast<char16_t>(u));
                        break;
                    }
                    default:
                        return false;
                }
                continue;
            }
            if constexpr (sizeof(C) == 1) {
                if (c >= 0x80 && !latin1_) {
                    if (!utf8Sequence()) return false;
                    continue;
                }
            }
            text_.push_back(static_cast<char16_t>(c));
            ++p_;
            const std::size_t more = plainRun();
            text_.append(p_ - more, p_);
        }
    }

    // The text restOfString decoded, as a value: a short one copied, so that the scratch keeps its memory,
    // a long one handed over. Out of line, as inlined it slowed the reader's loop.
    [[gnu::noinline]] Value decodedText() {
        if (text_.size() < kLongText) return Value(StringView(text_));
        Value v(std::move(text_));
        text_.clear();
        return v;
    }

    // The units that the rest of the string from p_ makes, read ahead to its closing quote: an escape
    // makes one, a UTF-8 sequence of four bytes two, any other sequence or unit one. Malformed text is
    // refused when it is read; for it this is only a guess.
    [[gnu::noinline]] std::size_t unitsLeft() const {
        std::size_t n = 0;
        for (const C* q = p_; q != end_; ++n) {
            const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<C>>(*q));
            if (c == '"') break;
            if (c == '\\') {
                const std::ptrdiff_t skip = end_ - q > 1 && q[1] == C('u') ? 6 : 2;
                if (end_ - q <= skip) break;
                q += skip;
                continue;
            }
            ++q;
            if constexpr (sizeof(C) == 1) {
                if (c >= 0xC0 && !latin1_) {
                    while (q != end_ && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) ++q;
                    if (c >= 0xF0) ++n;
                }
            }
        }
        return n;
    }

    // One well-formed multi-byte UTF-8 sequence at p_ (no overlong form, no encoded surrogate, nothing
    // beyond U+10FFFF) onto text_.
    bool utf8Sequence() {
        const auto b0 = static_cast<unsigned char>(*p_);
        int n;
        std::uint32_t cp, min;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            n = 1, cp = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            n = 2, cp = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            n = 3, cp = b0 & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (end_ - p_ <= n) return false;
        for (int k = 1; k <= n; ++k) {
            const auto b = static_cast<unsigned char>(p_[k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p_ += n + 1;
        if (cp < 0x10000) {
            text_.push_back(static_cast<char16_t>(cp));
        } else {
            cp -= 0x10000;
            text_.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
            text_.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        }
        return true;
    }

    static bool digit(C c) { return c >= C('0') && c <= C('9'); }

    // A JSON number, correctly rounded. Long ones and exponents of three digits or more (where the
    // double range ends) are left to the other reader.
    bool number(double* out) {
        const C* start = p_;
        const bool negative = *p_ == C('-');
        if (negative) ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        // The digits are gathered into m as they pass, as long as it cannot overflow; most literals then
        // need no second look.
        std::uint64_t m = 0;
        int taken = 0, scale = 0;
        bool exact = true;
        auto take = [&](C c) {
            if (taken < 19) {
                m = m * 10 + std::uint64_t(c - C('0'));
                ++taken;
                return true;
            }
            exact = false;
            return false;
        };
        if (*p_ == C('0')) {
            ++p_;
        } else {
            while (p_ != end_ && digit(*p_)) take(*p_++);
        }
        const std::size_t intDigits = static_cast<std::size_t>(p_ - start) - (negative ? 1 : 0);
        const bool integer = p_ == end_ || (*p_ != C('.') && *p_ != C('e') && *p_ != C('E'));
        if (integer && intDigits <= 15) {
            const double d = static_cast<double>(m);
            *out = negative ? -d : d;
            return true;
        }
        if (p_ != end_ && *p_ == C('.')) {
            ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            for (; p_ != end_ && digit(*p_); ++p_)
                if (take(*p_)) --scale;
        }
        if (p_ != end_ && (*p_ == C('e') || *p_ == C('E'))) {
            ++p_;
            bool minus = false;
            if (p_ != end_ && (*p_ == C('+') || *p_ == C('-'))) minus = *p_++ == C('-');
            const C* exp = p_;
            int e = 0;
            while (p_ != end_ && digit(*p_)) {
                if (p_ - exp == 2) return false;
                e = e * 10 + int(*p_++ - C('0'));
            }
            if (p_ == exp) return false;
            scale += minus ? -e : e;
        }
        if (double d; exact && exactDecimal(m, scale, &d)) {
            *out = negative ? -d : d;
            return true;
        }
        const std::size_t len = static_cast<std::size_t>(p_ - start);
        char buf[64];
        if (len > sizeof buf) return false;
        const C* q = start + (negative ? 1 : 0);
        char* w = buf;
        for (; q != p_; ++q) *w++ = static_cast<char>(*q);
        *out = decimalToDouble(buf, w, negative);
        return true;
    }

    const C* p_;
    const C* end_;
    const bool latin1_;
    ValueTree tree_;
    String& text_;
};

template <class C>
bool readWith(const C* b, const C* e, Value* out, bool latin1 = false) {
    thread_local Scratch scratch;
    Scratch local;
    Scratch& s = scratch.busy ? local : scratch;
    s.busy = true;
    const bool ok = Reader<C>(b, e, s, latin1).read(out);
    s.busy = false;
    s.trim();
    return ok;
}

}  // namespace

bool readJson(StringView text, Value* out) { return readWith(text.data(), text.data() + text.size(), out); }

bool readJson(std::string_view utf8, Value* out) {
    return readWith(utf8.data(), utf8.data() + utf8.size(), out);
}

bool readJsonLatin1(std::string_view bytes, Value* out) {
    return readWith(bytes.data(), bytes.data() + bytes.size(), out, true);
}

}  // namespace rt::detail
