#include "pelmo/system/util/PinyinUtil.h"

#include <array>
#include <cstdint>

#include "pelmo/system/util/pinyin_data/code_table.h"
#include "pelmo/system/util/pinyin_data/syllable_table.h"

namespace pelmo {

namespace {

using pinyin_data::kCodeGb2312;
using pinyin_data::kCodeTableSize;
using pinyin_data::kCodeUnicode;
using pinyin_data::kSyllableCount;
using pinyin_data::kSyllableStarts;

constexpr std::uint16_t kLevel1First = 0xB0A1, kLevel1Last = 0xD7FB;
// Below this code unit (Latin, Greek, Cyrillic) nothing is looked up.
constexpr char16_t kFirstLookedUp = 0x0530;

// For every code unit, 1 + the index of its syllable, or 0 when it has none. Built from the two tables
// at compile time: a sort of many names looks up every character of every name, so one array read per
// code unit is worth the 128 KB.
constexpr std::array<std::uint16_t, 0x10000> buildSyllableIndex() {
    std::array<std::uint16_t, 0x10000> index{};
    for (std::size_t i = 0; i < kCodeTableSize; ++i) {
        const std::uint16_t g = kCodeGb2312[i];
        if (g < kLevel1First || g > kLevel1Last) continue;
        std::size_t lo = 0, hi = kSyllableCount;  // greatest start code not above g
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            (kSyllableStarts[mid].code <= g ? lo : hi) = mid;
        }
        index[kCodeUnicode[i]] = static_cast<std::uint16_t>(lo + 1);
    }
    return index;
}
constexpr auto kSyllableIndex = buildSyllableIndex();

// The 91 characters copied unchanged, as a bitmap over ASCII.
constexpr std::array<std::uint64_t, 2> buildPassThrough() {
    std::array<std::uint64_t, 2> bits{};
    auto add = [&](char c) { bits[unsigned(c) >> 6] |= std::uint64_t(1) << (unsigned(c) & 63); };
    for (char c = 'a'; c <= 'z'; ++c) add(c);
    for (char c = 'A'; c <= 'Z'; ++c) add(c);
    for (char c = '0'; c <= '9'; ++c) add(c);
    for (char c : std::string_view(" !@#$%^&*()_-+=|{[}]:;'<,>.?/")) add(c);
    return bits;
}
constexpr auto kPassThrough = buildPassThrough();

constexpr bool passesThrough(char16_t c) { return c < 128 && (kPassThrough[c >> 6] >> (c & 63) & 1) != 0; }

constexpr bool isTrimmed(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

static_assert(passesThrough(u'\'') && passesThrough(u'/') && !passesThrough(u'~') && !passesThrough(u'"') &&
              !passesThrough(u'\\') && !passesThrough(u'`') && !passesThrough(u'\t'));
static_assert(kSyllableIndex[0x554A] == 1 && kSyllableIndex[0x9F44] == 0);

}  // namespace

rt::String PinyinUtil::toPinyin(const rt::Value& text) {
    if (text.isNullish()) return {};
    if (text.isString()) return toPinyin(rt::StringView(text.asString()));
    return toPinyin(rt::StringView(text.toString()));
}

rt::String PinyinUtil::toPinyin(rt::StringView text) {
    rt::String out;
    if (text.empty()) return out;
    out.reserve(text.size() * 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (passesThrough(text[i])) {
            out.push_back(text[i]);
        } else {
            out.push_back(u' ');
            appendConverted(text, i, out);
        }
    }
    trim(out);
    return out;
}

void PinyinUtil::appendConverted(rt::StringView text, std::size_t& i, rt::String& out) {
    const char16_t c = text[i];
    if (c >= kFirstLookedUp) {
        if (const std::uint16_t s = kSyllableIndex[c]) {
            out.append(kSyllableStarts[s - 1].syllable);
            return;
        }
        // A character beyond the BMP stays one piece: one space before the pair, none inside it.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            out.push_back(c);
            out.push_back(text[++i]);
            return;
        }
    }
    out.push_back(c);
}

void PinyinUtil::trim(rt::String& s) {
    std::size_t end = s.size();
    while (end > 0 && isTrimmed(s[end - 1])) --end;
    std::size_t begin = 0;
    while (begin < end && isTrimmed(s[begin])) ++begin;
    s.erase(end);
    s.erase(0, begin);
}

}  // namespace pelmo
