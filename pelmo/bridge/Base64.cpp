/*
 * Turns bytes into Base64 text held in 16-bit characters, and back. Encoding a text first brings
 * it to UTF-8 and then shares the byte encoder. Decoding runs in two stages over one output
 * buffer: a fast loop takes whole clean groups, and a tolerant loop goes on from the first group
 * that is not.
 */
#include "pelmo/bridge/Base64.h"

#include <array>
#include <cstdint>

namespace pelmo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kSkip = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kSkip;
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    t['='] = kPad;
    return t;
}

constexpr auto kDecode = makeDecodeTable();

// Characters from 256 up are outside the table, so they count as strangers and are never used as
// an index.
inline std::uint8_t sextet(char16_t c) { return c < 256 ? kDecode[c] : kSkip; }

}  // namespace

rt::String Base64::encodeString(rt::StringView text) {
    // JSON of host records is mostly ASCII: narrow it in one pass, leave the rest to the UTF-8 encoder.
    std::string bytes(text.size(), '\0');
    char16_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        seen |= text[i];
        bytes[i] = char(text[i]);
    }
    // The OR of all characters stays below 0x80 only if each one does; otherwise the narrowed
    // bytes are wrong and are replaced.
    if (seen >= 0x80) bytes = rt::toUtf8(text);
    return encode(bytes);
}

rt::String Base64::encode(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    rt::String out((n + 2) / 3 * 4, u'=');
    char16_t* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
    }
    // One or two bytes left over fill two or three places, and the "=" the text was created with
    // stays in the rest: "M" (0x4D) gives 19 and 16, so "TQ==".
    if (const std::size_t rest = n - i) {
        std::uint32_t v = std::uint32_t(p[i]) << 16;
        if (rest == 2) v |= std::uint32_t(p[i + 1]) << 8;
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string Base64::decode(rt::StringView text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    char* o = out.data();
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();

    // Well-formed input: whole groups of four alphabet characters, no per-character state.
    while (end - p >= 4) {
        const std::uint32_t a = sextet(p[0]), b = sextet(p[1]), c = sextet(p[2]), d = sextet(p[3]);
        // Alphabet values end at 63, while both marks have the top bits set. The group is left
        // unread for the loop below.
        if ((a | b | c | d) & 0xC0) break;
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = char(v >> 16);
        o[1] = char((v >> 8) & 0xFF);
        o[2] = char(v & 0xFF);
        o += 3;
        p += 4;
    }

    // The rest one character at a time: skip strangers, stop at padding, flush whole bytes.
    std::uint32_t bits = 0;
    int count = 0;  // alphabet characters in the current group
    for (; p < end; ++p) {
        const std::uint8_t s = sextet(*p);
        if (s == kPad) {
            // Padding before the third place ends nothing and is passed over like a stranger.
            if (count >= 2) break;
            continue;
        }
        if (s == kSkip) continue;
        bits = (bits << 6) | s;
        if (++count == 4) {
            o[0] = char(bits >> 16);
            o[1] = char((bits >> 8) & 0xFF);
            o[2] = char(bits & 0xFF);
            o += 3;
            bits = 0;
            count = 0;
        }
    }
    // Two characters hold 12 bits, one byte and 4 spare: "TQ" gives 1232, and 1232 >> 4 is 77,
    // "M". Three hold two bytes and 2 spare bits; a single one completes no byte and is dropped.
    if (count == 2) {
        *o++ = char(bits >> 4);
    } else if (count == 3) {
        o[0] = char(bits >> 10);
        o[1] = char((bits >> 2) & 0xFF);
        o += 2;
    }
    out.resize(o - out.data());
    return out;
}

}  // namespace pelmo
