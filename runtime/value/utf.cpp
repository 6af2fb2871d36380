// UTF-8 <-> UTF-16 in the generalised form the runtime needs: surrogates encoded on their own survive a
// round trip, and malformed input decodes to U+FFFD per maximal subpart (as TextDecoder does).
#include "runtime/value/value.h"

namespace rt {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isTrail(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

namespace {

// Decodes into *out. Lenient: encoded surrogates pass, malformed bytes become U+FFFD. Strict: false at the
// first malformed byte or encoded surrogate (well-formed UTF-8 only), and with out null it only checks.
template <bool Strict>
bool decodeUtf8(std::string_view bytes, String* out) {
    if (out) out->reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        unsigned char b0 = *p;
        if (b0 < 0x80) {
            // ASCII runs are the common case (addresses, JSON, Base64): widened in one pass.
            const auto* q = p + 1;
            while (q < end && *q < 0x80) ++q;
            if (out) {
                const std::size_t at = out->size();
                out->resize(at + std::size_t(q - p));
                char16_t* o = out->data() + at;
                for (const auto* i = p; i < q; ++i) *o++ = *i;
            }
            p = q;
            continue;
        }
        // Length and the allowed range of the second byte (excludes overlongs and code points above
        // U+10FFFF; surrogates, 0xED 0xA0..0xBF, are allowed on purpose).
        int need;
        unsigned char lo = 0x80, hi = 0xBF;
        std::uint32_t cp;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            if constexpr (Strict) return false;
            out->push_back(kReplacement);
            ++p;
            continue;
        }
        if constexpr (Strict) {
            if (b0 == 0xED) hi = 0x9F;
        }
        ++p;
        bool bad = false;
        for (int i = 0; i < need; ++i) {
            unsigned char b = p < end ? *p : 0;
            bool ok = i == 0 ? (b >= lo && b <= hi) : isTrail(b);
            if (p >= end || !ok) {
                bad = true;  // the bytes read so far form one maximal subpart
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
            ++p;
        }
        if (bad) {
            if constexpr (Strict) return false;
            out->push_back(kReplacement);
            continue;
        }
        if (!out) continue;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
    }
    return true;
}

}  // namespace

String fromUtf8(std::string_view bytes) {
    String out;
    decodeUtf8<false>(bytes, &out);
    return out;
}

std::optional<String> fromUtf8Strict(std::string_view bytes) {
    String out;
    if (!decodeUtf8<true>(bytes, &out)) return std::nullopt;
    return out;
}

bool isUtf8(std::string_view bytes) {
    // Most texts are ASCII all through, which one pass over them (vectorised) tells.
    unsigned char seen = 0;
    for (const char b : bytes) seen |= static_cast<unsigned char>(b);
    return seen < 0x80 || decodeUtf8<true>(bytes, nullptr);
}

std::string toUtf8(StringView text, bool keepLoneSurrogates) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = text[i];
        if (c < 0x80) {
            // An ASCII run narrowed in one pass.
            std::size_t j = i + 1;
            while (j < n && text[j] < 0x80) ++j;
            const std::size_t at = out.size();
            out.resize(at + (j - i));
            char* o = out.data() + at;
            for (; i < j; ++i) *o++ = static_cast<char>(text[i]);
            --i;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else if (!keepLoneSurrogates) {
                c = kReplacement;
            }
        }
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace rt
