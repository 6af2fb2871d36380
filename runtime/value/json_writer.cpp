// JSON.stringify over Value in one pass: each string is escaped while it is copied, straight into UTF-16
// units or UTF-8 bytes, so no text is scanned twice and no second conversion follows.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/value/json.h"
#include "runtime/value/value_detail.h"

namespace rt {

namespace {

// What JSON.stringify writes for an ASCII unit: 0 for the unit itself, a letter for a short escape,
// 'u' for \u00XX.
constexpr auto kEscapes = [] {
    struct Table {
        char of[128] = {};
    } t;
    for (int c = 0; c < 0x20; ++c) t.of[c] = 'u';
    t.of[int('\b')] = 'b';
    t.of[int('\f')] = 'f';
    t.of[int('\n')] = 'n';
    t.of[int('\r')] = 'r';
    t.of[int('\t')] = 't';
    t.of[int('"')] = '"';
    t.of[int('\\')] = '\\';
    return t;
}();

constexpr char kHex[] = "0123456789abcdef";
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// A buffer kept between calls on a thread (a writer never runs inside another), so that the text grows
// in memory that is already there; the result is copied out once at its final size. Big buffers are
// given back.
template <class Ch>
struct Scratch {
    std::unique_ptr<Ch[]> buf;
    std::size_t cap = 0;
    bool busy = false;

    Ch* start() {
        if (!buf) grow(1024, 0);
        return buf.get();
    }
    Ch* grow(std::size_t need, std::size_t len) {
        std::size_t bigger = std::max<std::size_t>(cap * 2, 1024);
        while (bigger < need) bigger *= 2;
        std::unique_ptr<Ch[]> next(new Ch[bigger]);  // not filled: only what is written is read
        if (len) std::memcpy(next.get(), buf.get(), len * sizeof(Ch));
        buf = std::move(next);
        cap = bigger;
        return buf.get();
    }
    void finish(std::size_t) {
        constexpr std::size_t kKeep = std::size_t(1) << 20;
        if (cap > kKeep) {
            buf.reset();
            cap = 0;
        }
    }
};

// The caller's own string as the buffer: written in place, so a caller that keeps it between texts
// (a store writing its record again and again) neither allocates nor copies.
struct StringBuffer {
    std::string& s;
    std::size_t cap = 0;

    char* start() {
        s.resize(std::max<std::size_t>(s.capacity(), 1024));
        cap = s.size();
        return s.data();
    }
    char* grow(std::size_t need, std::size_t) {
        s.resize(std::max(need, cap * 2));
        cap = s.size();
        return s.data();
    }
    void finish(std::size_t len) { s.resize(len); }
};

template <class Ch, class Buf>
class Out {
public:
    explicit Out(Buf& b) : b_(b), base_(b.start()), cap_(b.cap) {}

    // Room for n more units; returns where they go.
    [[gnu::always_inline]] Ch* room(std::size_t n) {
        if (len_ + n > cap_) [[unlikely]]
            grow(n);
        return base_ + len_;
    }
    void done(Ch* w) { len_ = static_cast<std::size_t>(w - base_); }
    void put(char c) {
        Ch* w = room(1);
        *w = static_cast<Ch>(c);
        ++len_;
    }
    void put(const char* s, std::size_t n) {
        Ch* w = room(n);
        for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<Ch>(s[i]);
        len_ += n;
    }
    const Ch* data() const { return base_; }
    std::size_t size() const { return len_; }

private:
    [[gnu::noinline]] void grow(std::size_t n) {
        base_ = b_.grow(len_ + n, len_);
        cap_ = b_.cap;
    }

    Buf& b_;
    Ch* base_;
    std::size_t cap_;
    std::size_t len_ = 0;
};

template <class Ch>
Ch* escapeUnit(Ch* w, unsigned u) {
    *w++ = Ch('\\');
    *w++ = Ch('u');
    *w++ = Ch(kHex[(u >> 12) & 15]);
    *w++ = Ch(kHex[(u >> 8) & 15]);
    *w++ = Ch(kHex[(u >> 4) & 15]);
    *w++ = Ch(kHex[u & 15]);
    return w;
}

// A unit from U+0080 up that is not a surrogate: itself, or its two or three UTF-8 bytes.
template <class Ch>
Ch* putBasic(Ch* w, char16_t c) {
    if constexpr (sizeof(Ch) == 2) {
        *w++ = c;
    } else if (c < 0x800) {
        *w++ = static_cast<Ch>(0xC0 | (c >> 6));
        *w++ = static_cast<Ch>(0x80 | (c & 0x3F));
    } else {
        *w++ = static_cast<Ch>(0xE0 | (c >> 12));
        *w++ = static_cast<Ch>(0x80 | ((c >> 6) & 0x3F));
        *w++ = static_cast<Ch>(0x80 | (c & 0x3F));
    }
    return w;
}

// The units of s from p up to `stop`, escaped and (for bytes) encoded, at w; returns the end. Room for
// six units per unit is the caller's.
template <class Ch>
Ch* writeUnits(Ch* w, const char16_t*& p, const char16_t* stop, const char16_t* end) {
    while (p < stop) {
#if defined(__SSE2__)
        // Eight units at a time while they are printable ASCII other than the quote and the backslash:
        // the bulk of keys and texts. All eight are stored; only the plain ones are kept.
        if (stop - p >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmplt_epi16(units, _mm_set1_epi16(0x20)),  // units from 0x8000 too
                             _mm_cmpgt_epi16(units, _mm_set1_epi16(0x7F))),
                _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('"')),
                             _mm_cmpeq_epi16(units, _mm_set1_epi16('\\'))));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
            if constexpr (sizeof(Ch) == 1)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(units, units));
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), units);
            const int plain = mask ? __builtin_ctz(mask) / 2 : 8;
            p += plain;
            w += plain;
            if (plain == 8) continue;
        }
#endif
        const char16_t c = *p++;
        if (c < 0x80) {
            const char e = kEscapes.of[c];
            if (!e) [[likely]] {
                *w++ = static_cast<Ch>(c);
            } else if (e == 'u') {
                w = escapeUnit(w, c);
            } else {
                *w++ = Ch('\\');
                *w++ = Ch(e);
            }
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
                const char16_t low = *p++;
                if constexpr (sizeof(Ch) == 2) {
                    *w++ = c;
                    *w++ = low;
                } else {
                    const std::uint32_t cp = 0x10000 + ((std::uint32_t(c) - 0xD800) << 10) + (low - 0xDC00);
                    *w++ = static_cast<Ch>(0xF0 | (cp >> 18));
                    *w++ = static_cast<Ch>(0x80 | ((cp >> 12) & 0x3F));
                    *w++ = static_cast<Ch>(0x80 | ((cp >> 6) & 0x3F));
                    *w++ = static_cast<Ch>(0x80 | (cp & 0x3F));
                }
            } else {
                w = escapeUnit(w, c);
            }
            continue;
        }
        w = putBasic(w, c);
    }
    return w;
}

constexpr std::size_t kPiece = 4096;

// A quoted string as JSON.stringify writes it: the short escapes, \u00xx for other control characters,
// lone surrogates as lower-case \udxxx escapes, everything else as it is (UTF-8: encoded). `before` (a
// comma, or 0) and `after` (a colon, or 0) go with it, so that a member's key takes one reservation.
template <class Ch, class Buf>
[[gnu::always_inline]] inline void writeString(Out<Ch, Buf>& out, StringView s, char before = 0,
                                               char after = 0) {
    const char16_t* p = s.data();
    const char16_t* const end = p + s.size();
    if (s.size() <= kPiece) [[likely]] {
        Ch* w = out.room(s.size() * 6 + 4);
        if (before) *w++ = Ch(before);
        *w++ = Ch('"');
        // In line: printable ASCII other than the quote and the backslash (most keys are nothing else),
        // and the rest of the basic plane short of the surrogates (CJK text).
        for (; p != end; ++p) {
            const char16_t c = *p;
            if (c < 0x80) {
                if (kEscapes.of[c]) break;
                *w++ = Ch(c);
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                break;
            } else {
                w = putBasic(w, c);
            }
        }
        if (p != end) w = writeUnits(w, p, end, end);
        *w++ = Ch('"');
        if (after) *w++ = Ch(after);
        out.done(w);
        return;
    }
    if (before) out.put(before);
    out.put('"');
    while (p != end) {
        const char16_t* const stop = end - p > std::ptrdiff_t(kPiece) ? p + kPiece : end;
        Ch* w = out.room(static_cast<std::size_t>(stop - p) * 6 + 1);
        out.done(writeUnits(w, p, stop, end));
    }
    out.put('"');
    if (after) out.put(after);
}

// Number::toString for finite numbers; NaN and ±Infinity as null.
template <class Ch, class Buf>
void writeNumber(Out<Ch, Buf>& out, double d) {
    // Integers, the bulk of real data: plain digits (-0 gives "0"). A conversion and back tells an
    // integer (std::trunc is a library call on plain x86-64).
    if (d > -1e15 && d < 1e15) {
        const auto v = static_cast<std::int64_t>(d);
        if (static_cast<double>(v) == d) {
            const bool negative = v < 0;
            std::uint64_t u = negative ? std::uint64_t(-v) : std::uint64_t(v);
            int n = 1;  // below 1e15: at most 15 digits
            for (std::uint64_t power = 10; n < 15 && u >= power; power *= 10) ++n;
            Ch* w = out.room(std::size_t(n) + 1);
            if (negative) *w++ = Ch('-');
            // Two digits a step, from the end.
            Ch* q = w + n;
            for (; u >= 100; u /= 100) {
                const char* pair = kDigitPairs + 2 * (u % 100);
                *--q = Ch(pair[1]);
                *--q = Ch(pair[0]);
            }
            if (u >= 10) {
                *--q = Ch(kDigitPairs[2 * u + 1]);
                *--q = Ch(kDigitPairs[2 * u]);
            } else {
                *--q = Ch('0' + u);
            }
            out.done(w + n);
            return;
        }
    }
    if (!std::isfinite(d)) {
        out.put("null", 4);
        return;
    }
    char text[32];
    char* end = detail::formatNumber(d, text);
    out.put(text, static_cast<std::size_t>(end - text));
}

constexpr const char* kCircular = "Converting circular structure to JSON";
constexpr const char* kTooDeep = "Nesting deeper than 512 levels cannot be converted to JSON";
static_assert(kMaxJsonDepth == 512);

// A value that is not a list or record.
template <class Ch, class Buf>
[[gnu::always_inline]] inline void writeScalar(Out<Ch, Buf>& out, const Value& x) {
    switch (x.type()) {
        case Value::Type::Boolean:
            if (x.asBool())
                out.put("true", 4);
            else
                out.put("false", 5);
            return;
        case Value::Type::Number:
            writeNumber(out, x.asNumber());
            return;
        case Value::Type::String:
            writeString(out, x.asString());
            return;
        default:
            out.put("null", 4);
    }
}

// A list or record whose members are all scalars, written whole; false (nothing written) for any other.
template <class Ch, class Buf>
bool writeFlat(Out<Ch, Buf>& out, const Value& x) {
    if (x.isList()) {
        const List& items = x.asList();
        for (const Value& item : items)
            if (item.isObject()) return false;
        out.put('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out.put(',');
            writeScalar(out, items[i]);
        }
        out.put(']');
        return true;
    }
    const auto& entries = x.asRecord().entriesToRead();
    for (const auto& e : entries)
        if (e.second.isObject()) return false;
    out.put('{');
    bool any = false;
    for (const auto& e : entries) {
        if (e.second.isUndefined()) continue;
        writeString(out, e.first, any ? ',' : 0, ':');
        any = true;
        writeScalar(out, e.second);
    }
    out.put('}');
    return true;
}

// Writes v (not undefined); the error on a cycle or past the depth limit, nullptr once written.
template <class Ch, class Buf>
const char* writeJson(const Value& v, Out<Ch, Buf>& out) {
    struct Frame {
        const List* list;
        const Record* record;
        std::size_t next;
        bool any;  // a member was written (records skip undefined ones)
    };
    std::vector<Frame> stack;
    detail::PathSet path;

    const char* error = nullptr;
    // Opens a list or record and pushes it; false (error set) on a cycle or too deep. One that holds no
    // list or record (most records of real data) is written at once: it cannot be part of a cycle.
    auto open = [&](const Value& x) {
        if (stack.size() < kMaxJsonDepth && writeFlat(out, x)) return true;
        const void* id = x.identity();
        if (path.contains(id)) {
            error = kCircular;
            return false;
        }
        if (stack.size() == kMaxJsonDepth) {
            error = kTooDeep;
            return false;
        }
        path.push(id);
        if (x.isList()) {
            out.put('[');
            stack.push_back({&x.asList(), nullptr, 0, false});
        } else {
            out.put('{');
            stack.push_back({nullptr, &x.asRecord(), 0, false});
        }
        return true;
    };

    if (!v.isObject()) {
        writeScalar(out, v);
        return nullptr;
    }
    bool ok = open(v);
    // Each pass writes the members of the innermost open container up to the next list or record,
    // which it opens, or to its end, which it closes.
    while (ok && !stack.empty()) {
        Frame& f = stack.back();
        const Value* inner = nullptr;
        if (f.list) {
            const List& items = *f.list;
            std::size_t i = f.next;
            for (; i < items.size(); ++i) {
                if (i) out.put(',');
                if (items[i].isObject()) {
                    inner = &items[i++];
                    break;
                }
                writeScalar(out, items[i]);
            }
            f.next = i;
        } else {
            const auto& entries = f.record->entriesToRead();
            std::size_t i = f.next;
            bool any = f.any;
            for (; i < entries.size(); ++i) {
                const Record::Entry& e = entries[i];
                if (e.second.isUndefined()) continue;
                writeString(out, e.first, any ? ',' : 0, ':');
                any = true;
                if (e.second.isObject()) {
                    inner = &e.second;
                    ++i;
                    break;
                }
                writeScalar(out, e.second);
            }
            f.next = i;
            f.any = any;
        }
        if (inner) {
            ok = open(*inner);  // may push: f is not used after this
            continue;
        }
        out.put(f.list ? ']' : '}');
        stack.pop_back();
        path.pop();
    }
    return ok ? nullptr : error;
}

template <class Text>
const char* writeText(const Value& v, Text* text) {
    using Ch = typename Text::value_type;
    thread_local Scratch<Ch> scratch;
    Scratch<Ch> local;
    Scratch<Ch>& s = scratch.busy ? local : scratch;
    s.busy = true;
    const char* error;
    {
        Out<Ch, Scratch<Ch>> out(s);
        error = writeJson(v, out);
        if (!error) *text = Text(out.data(), out.size());
        s.finish(out.size());
    }
    s.busy = false;
    return error;
}

}  // namespace

JsonText stringify(const Value& v) {
    JsonText out;
    if (v.isUndefined()) {
        out.hasText = false;
    } else if (const char* error = writeText(v, &out.text)) {
        out.hasText = false;
        out.error = error;
    }
    return out;
}

std::string stringifyUtf8(const Value& v) {
    std::string text;
    if (v.isUndefined() || writeText(v, &text)) return {};
    return text;
}

bool stringifyUtf8Into(const Value& v, std::string& text) {
    if (v.isUndefined()) {
        text.clear();
        return false;
    }
    StringBuffer b{text};
    Out<char, StringBuffer> out(b);
    const bool ok = writeJson(v, out) == nullptr;
    b.finish(ok ? out.size() : 0);
    return ok;
}

}  // namespace rt
