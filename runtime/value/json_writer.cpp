// JSON.stringify over Value in one pass: each string is escaped while it is copied, straight into UTF-16
// units or UTF-8 bytes, so no text is scanned twice and no second conversion follows.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// A buffer kept between calls on a thread (a writer never runs inside another), so that the text grows
// in memory that is already there; the result is copied out once at its final size. Big buffers are
// given back.
template <class Ch>
struct Scratch {
    std::unique_ptr<Ch[]> buf;
    std::size_t cap = 0;
    bool busy = false;
};

template <class Ch>
class Out {
public:
    explicit Out(Scratch<Ch>& s) : s_(s) {
        if (!s_.buf) grow(1024);
    }
    ~Out() {
        constexpr std::size_t kKeep = std::size_t(1) << 20;
        if (s_.cap > kKeep) {
            s_.buf.reset();
            s_.cap = 0;
        }
    }

    // Room for n more units; returns where they go.
    Ch* room(std::size_t n) {
        if (len_ + n > s_.cap) grow(len_ + n);
        return s_.buf.get() + len_;
    }
    void done(Ch* w) { len_ = static_cast<std::size_t>(w - s_.buf.get()); }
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
    template <class Text>
    Text text() const {
        return Text(s_.buf.get(), len_);
    }

private:
    void grow(std::size_t need) {
        std::size_t cap = std::max<std::size_t>(s_.cap * 2, 1024);
        while (cap < need) cap *= 2;
        std::unique_ptr<Ch[]> bigger(new Ch[cap]);  // not filled: only what is written is read
        if (len_) std::memcpy(bigger.get(), s_.buf.get(), len_ * sizeof(Ch));
        s_.buf = std::move(bigger);
        s_.cap = cap;
    }

    Scratch<Ch>& s_;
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

// A quoted string as JSON.stringify writes it: the short escapes, \u00xx for other control characters,
// lone surrogates as lower-case \udxxx escapes, everything else as it is (UTF-8: encoded).
template <class Ch>
void writeString(Out<Ch>& out, StringView s) {
    out.put('"');
    const char16_t* p = s.data();
    const char16_t* const end = p + s.size();
    while (p != end) {
        // In pieces, with room for six units per unit (an escape) and the closing quote.
        const char16_t* const stop = end - p > 4096 ? p + 4096 : end;
        Ch* w = out.room(static_cast<std::size_t>(stop - p) * 6 + 1);
        while (p < stop) {
            const char16_t c = *p++;
            if (c < 0x80) {
                const char e = kEscapes.of[c];
                if (!e) {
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
                        const std::uint32_t cp =
                            0x10000 + ((std::uint32_t(c) - 0xD800) << 10) + (low - 0xDC00);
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
        }
        out.done(w);
    }
    out.put('"');
}

// Number::toString for finite numbers; NaN and ±Infinity as null.
template <class Ch>
void writeNumber(Out<Ch>& out, double d) {
    if (!std::isfinite(d)) {
        out.put("null", 4);
        return;
    }
    char text[32];
    char* end;
    if (d == std::trunc(d) && std::fabs(d) < 1e15) {
        // Integers, the bulk of real data: plain digits (-0 gives "0").
        auto v = static_cast<std::int64_t>(d);
        char digits[20];
        char* q = digits + sizeof digits;
        const bool negative = v < 0;
        std::uint64_t u = negative ? std::uint64_t(-v) : std::uint64_t(v);
        do {
            *--q = char('0' + u % 10);
            u /= 10;
        } while (u);
        end = text;
        if (negative) *end++ = '-';
        while (q != digits + sizeof digits) *end++ = *q++;
    } else {
        end = detail::formatNumber(d, text);
    }
    out.put(text, static_cast<std::size_t>(end - text));
}

constexpr const char* kCircular = "Converting circular structure to JSON";
constexpr const char* kTooDeep = "Nesting deeper than 512 levels cannot be converted to JSON";
static_assert(kMaxJsonDepth == 512);

// Writes v (not undefined); the error on a cycle or past the depth limit, nullptr once written.
template <class Ch>
const char* writeJson(const Value& v, Out<Ch>& out) {
    struct Frame {
        const List* list;
        const Record* record;
        std::size_t next;
        bool any;  // a member was written (records skip undefined ones)
    };
    std::vector<Frame> stack;
    detail::PathSet path;

    const char* error = nullptr;
    // Writes a scalar, or opens a container and pushes it; false (error set) on a cycle or too deep.
    auto emit = [&](const Value& x) {
        switch (x.type()) {
            case Value::Type::Undefined:
            case Value::Type::Null:
                out.put("null", 4);
                return true;
            case Value::Type::Boolean:
                if (x.asBool())
                    out.put("true", 4);
                else
                    out.put("false", 5);
                return true;
            case Value::Type::Number:
                writeNumber(out, x.asNumber());
                return true;
            case Value::Type::String:
                writeString(out, x.asString());
                return true;
            default:
                break;
        }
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

    bool ok = emit(v);
    while (ok && !stack.empty()) {
        Frame& f = stack.back();
        if (f.list) {
            if (f.next == f.list->size()) {
                out.put(']');
                stack.pop_back();
                path.pop();
                continue;
            }
            if (f.next) out.put(',');
            ok = emit((*f.list)[f.next++]);  // may push: f is not used after this
            continue;
        }
        const auto& entries = f.record->entries();
        while (f.next < entries.size() && entries[f.next].second.isUndefined()) ++f.next;
        if (f.next == entries.size()) {
            out.put('}');
            stack.pop_back();
            path.pop();
            continue;
        }
        if (f.any) out.put(',');
        f.any = true;
        const Record::Entry& e = entries[f.next++];
        writeString(out, e.first);
        out.put(':');
        ok = emit(e.second);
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
        Out<Ch> out(s);
        error = writeJson(v, out);
        if (!error) *text = out.template text<Text>();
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

}  // namespace rt
