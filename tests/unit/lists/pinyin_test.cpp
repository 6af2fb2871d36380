// PinyinUtil::toPinyin and its two tables. ICU's code page 936 and GB 2312-80 converters serve as the
// independent oracle for which characters are level-1 hanzi.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <random>
#include <string>

#include "pelmo/system/util/PinyinUtil.h"
#include "pelmo/system/util/pinyin_data/code_table.h"
#include "pelmo/system/util/pinyin_data/syllable_table.h"
#include "runtime/value/value.h"

namespace {

using pelmo::PinyinUtil;
using rt::String;
namespace data = pelmo::pinyin_data;

std::string show(const String& s) {
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        }
    }
    return out;
}

class Icu {
public:
    Icu() {
        UErrorCode e = U_ZERO_ERROR;
        cp936_ = ucnv_open("windows-936-2000", &e);
        gb2312_ = ucnv_open("ibm-5478_P100-1995", &e);
        EXPECT_TRUE(U_SUCCESS(e)) << u_errorName(e);
        ucnv_setFromUCallBack(cp936_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
        ucnv_setToUCallBack(cp936_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
        ucnv_setToUCallBack(gb2312_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    }
    ~Icu() {
        ucnv_close(cp936_);
        ucnv_close(gb2312_);
    }
    // The GB2312 code of a character by code page 936, or 0 when it is not one of GB 2312's 7445.
    unsigned gbCode(char16_t c) {
        char out[8];
        UErrorCode e = U_ZERO_ERROR;
        ucnv_reset(cp936_);
        int n = ucnv_fromUChars(cp936_, out, sizeof out, &c, 1, &e);
        if (U_FAILURE(e) || n != 2) return 0;
        const unsigned hi = static_cast<unsigned char>(out[0]), lo = static_cast<unsigned char>(out[1]);
        if (hi < 0xA1 || lo < 0xA1 || hi == 0xFF || lo == 0xFF) return 0;
        const char gl[2] = {char(hi - 0x80), char(lo - 0x80)};
        UChar u[4];
        ucnv_reset(gb2312_);
        ucnv_toUChars(gb2312_, u, 4, gl, 2, &e);
        return U_SUCCESS(e) ? hi << 8 | lo : 0;
    }
    // The character code page 936 decodes a GB2312 code to.
    char16_t character(unsigned code) {
        const char b[2] = {char(code >> 8), char(code & 0xFF)};
        UChar u[4];
        UErrorCode e = U_ZERO_ERROR;
        ucnv_reset(cp936_);
        int n = ucnv_toUChars(cp936_, u, 4, b, 2, &e);
        return U_SUCCESS(e) && n == 1 ? u[0] : 0;
    }

private:
    UConverter* cp936_ = nullptr;
    UConverter* gb2312_ = nullptr;
};

const std::u16string_view kPassThrough =
    u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !@#$%^&*()_-+=|{[}]:;'<,>.?/";

struct Example {
    const char16_t* in;
    const char16_t* out;
};

TEST(PinyinUtil, Examples) {
    const Example cases[] = {
        {u"中国", u"zhong guo"},
        {u"张三", u"zhang san"},
        {u"重庆", u"zhong qing"},  // one fixed reading each: the one GB2312 files it under
        {u"行长", u"xing chang"},
        {u"北京", u"bei jing"},
        {u"女绿略虐", u"nv lv lue nue"},
        {u"a中b", u"a zhongb"},
        {u"中A", u"zhongA"},
        {u"Hi 你好", u"Hi  ni hao"},
        {u"你好，世界", u"ni hao ， shi jie"},
        {u"a~b", u"a ~b"},
        {u"a\"b\\c`d", u"a \"b \\c `d"},
        {u"  ab  ", u"ab"},
        {u"\t\r\n\fab \f\n\r\t", u"ab"},
        {u"ab\v", u"ab \v"},  // vertical tab is not trimmed
        {u"a\tb", u"a \tb"},
        {u"\u9F44", u"\u9F44"},                                     // level 2 (0xF7FE)
        {u"\u9F98", u"\u9F98"},                                     // outside GB2312
        {u"\uD55C", u"\uD55C"},                                     // Hangul
        {u"x\u554Ay\u5EA7z", u"x ay zuoz"},                         // first and last level-1 characters
        {u"a\u00E9b\u03B1c\u0416d", u"a \u00E9b \u03B1c \u0416d"},  // below U+0530: no lookup
        {u"\u00B7\u2014\u3000\uFF01\uFFE5", u"\u00B7 \u2014 \u3000 \uFF01 \uFFE5"},  // symbols
        {u"A\U0001F600B", u"A \U0001F600B"},  // a pair stays whole: one space before it
        {u"a\xD800"
         u"b",
         u"a \xD800"
         u"b"},  // a lone surrogate passes as itself
        {u"", u""},
        {u" ", u""},
    };
    for (const auto& c : cases) {
        const String in(c.in);
        EXPECT_EQ(show(PinyinUtil::toPinyin(in)), show(c.out)) << "input " << show(in);
    }
    // The embedded NUL case needs an explicit length.
    EXPECT_EQ(PinyinUtil::toPinyin(String(u"a\0b", 3)), String(u"a \0b", 4));
}

TEST(PinyinUtil, AbsentAndNonTextValues) {
    EXPECT_EQ(PinyinUtil::toPinyin(rt::Value()), u"");
    EXPECT_EQ(PinyinUtil::toPinyin(rt::Value::null()), u"");
    EXPECT_EQ(PinyinUtil::toPinyin(static_cast<const char16_t*>(nullptr)), u"");
    EXPECT_EQ(PinyinUtil::toPinyin(rt::Value(u"中")), u"zhong");
    EXPECT_EQ(PinyinUtil::toPinyin(rt::Value(12)), u"12");
}

// Exactly the 91 characters are copied; every other ASCII code unit gets a space before it.
TEST(PinyinUtil, PassThroughSetOverAscii) {
    int passed = 0;
    for (char16_t c = 0; c < 128; ++c) {
        const String in = String(u"x") + c + u"y";
        const bool inSet = kPassThrough.find(c) != std::u16string_view::npos;
        passed += inSet;
        EXPECT_EQ(PinyinUtil::toPinyin(in), inSet ? in : String(u"x ") + c + u"y") << "code " << int(c);
    }
    EXPECT_EQ(passed, 91);
}

TEST(PinyinCodeTable, ListedPairsAndShape) {
    ASSERT_EQ(data::kCodeTableSize, 7445u);
    EXPECT_TRUE(std::is_sorted(std::begin(data::kCodeUnicode), std::end(data::kCodeUnicode)));
    EXPECT_EQ(std::adjacent_find(std::begin(data::kCodeUnicode), std::end(data::kCodeUnicode)),
              std::end(data::kCodeUnicode));
    EXPECT_EQ(data::kCodeUnicode[0], 0x00A4);
    EXPECT_EQ(data::kCodeGb2312[0], 0xA1E8);
    EXPECT_EQ(data::kCodeUnicode[7444], 0xFFE5);
    EXPECT_EQ(data::kCodeGb2312[7444], 0xA3A4);

    auto gbOf = [](char16_t u) -> unsigned {
        auto it = std::lower_bound(std::begin(data::kCodeUnicode), std::end(data::kCodeUnicode), u);
        return it != std::end(data::kCodeUnicode) && *it == u ? data::kCodeGb2312[it - data::kCodeUnicode]
                                                              : 0;
    };
    const std::pair<char16_t, unsigned> listed[] = {
        {0x00A4, 0xA1E8}, {0x00B7, 0xA1A4}, {0x2014, 0xA1AA}, {0x3000, 0xA1A1},
        {0x4E00, 0xD2BB}, {0x4E2D, 0xD6D0}, {0x554A, 0xB0A1}, {0x5EA7, 0xD7F9},
        {0x9F44, 0xF7FE}, {0xFF01, 0xA3A1}, {0xFFE5, 0xA3A4},
    };
    for (auto [u, g] : listed) EXPECT_EQ(gbOf(u), g) << std::hex << "U+" << unsigned(u);
    // The other GB2312 mapping of 0xA1A4 and 0xA1AA is not the one used.
    EXPECT_EQ(gbOf(0x30FB), 0u);
    EXPECT_EQ(gbOf(0x2015), 0u);

    int symbols = 0, level1 = 0, level2 = 0;
    for (unsigned g : data::kCodeGb2312) (g < 0xB0A1 ? symbols : g <= 0xD7FB ? level1 : level2)++;
    EXPECT_EQ(symbols, 682);
    EXPECT_EQ(level1, 3755);
    EXPECT_EQ(level2, 3008);
}

// The committed table is what ICU's converters give today (catches a stale or hand-edited table).
TEST(PinyinCodeTable, AgreesWithIcu) {
    Icu icu;
    for (std::size_t i = 0; i < data::kCodeTableSize; ++i)
        ASSERT_EQ(icu.gbCode(data::kCodeUnicode[i]), data::kCodeGb2312[i]) << "entry " << i;
    int members = 0;
    for (unsigned c = 0; c < 0x10000; ++c) members += icu.gbCode(char16_t(c)) != 0;
    EXPECT_EQ(members, 7445);
}

TEST(PinyinSyllables, TableShape) {
    ASSERT_EQ(data::kSyllableCount, 396u);
    EXPECT_EQ(data::kSyllableStarts[0].code, 0xB0A1);
    EXPECT_EQ(data::kSyllableStarts[395].code, 0xD7F2);
    EXPECT_EQ(data::kSyllableStarts[395].syllable, u"zuo");
    for (std::size_t i = 0; i < data::kSyllableCount; ++i) {
        const auto& s = data::kSyllableStarts[i];
        if (i > 0) {
            EXPECT_LT(data::kSyllableStarts[i - 1].code, s.code) << i;
        }
        EXPECT_FALSE(s.syllable.empty());
        EXPECT_TRUE(std::all_of(s.syllable.begin(), s.syllable.end(),
                                [](char16_t c) { return c >= u'a' && c <= u'z'; }));
    }
}

// At every syllable boundary, the first character under a syllable gets it and the character just
// before gets the previous one (off-by-one in the search would show here).
TEST(PinyinSyllables, Boundaries) {
    Icu icu;
    for (std::size_t i = 0; i < data::kSyllableCount; ++i) {
        const unsigned code = data::kSyllableStarts[i].code;
        const char16_t first = icu.character(code);
        ASSERT_NE(first, 0) << std::hex << code;
        EXPECT_EQ(PinyinUtil::toPinyin(String(1, first)), data::kSyllableStarts[i].syllable)
            << std::hex << code;
        if (i == 0) continue;
        unsigned prev = code - 1;
        if ((prev & 0xFF) < 0xA1) prev = (prev & 0xFF00) - 0x100 + 0xFE;  // last cell of the row above
        const char16_t before = icu.character(prev);
        ASSERT_NE(before, 0) << std::hex << prev;
        EXPECT_EQ(PinyinUtil::toPinyin(String(1, before)), data::kSyllableStarts[i - 1].syllable)
            << std::hex << prev;
    }
}

// Random texts (seeded) against a reference built from ICU and the syllable table: the output is the
// lower-case ASCII syllables, separating spaces and the input's own code units, and nothing else.
TEST(PinyinUtil, RandomTextsAgainstReference) {
    Icu icu;
    std::mt19937 rng(20240611);
    const std::pair<char16_t, char16_t> pools[] = {
        {0x00, 0x7F},     {0x80, 0x52F},    {0x4E00, 0x9FA5}, {0x554A, 0x5EA7}, {0x3000, 0x303F},
        {0xFF00, 0xFFEF}, {0xAC00, 0xD7A3}, {0xE000, 0xF8FF}, {0xD800, 0xDFFF}, {0x2000, 0x206F},
    };
    auto syllableOf = [](unsigned g) {
        std::size_t i = data::kSyllableCount;
        while (data::kSyllableStarts[i - 1].code > g) --i;
        return data::kSyllableStarts[i - 1].syllable;
    };
    auto trimmed = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
    };
    for (int round = 0; round < 2000; ++round) {
        String in;
        const int len = std::uniform_int_distribution<int>(0, 24)(rng);
        for (int k = 0; k < len; ++k) {
            const auto [lo, hi] =
                pools[std::uniform_int_distribution<std::size_t>(0, std::size(pools) - 1)(rng)];
            in += char16_t(std::uniform_int_distribution<unsigned>(lo, hi)(rng));
        }
        String expected;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const char16_t c = in[i];
            if (kPassThrough.find(c) != std::u16string_view::npos) {
                expected += c;
                continue;
            }
            expected += u' ';
            const unsigned g = c >= 0x530 ? icu.gbCode(c) : 0;
            if (g >= 0xB0A1 && g <= 0xD7FB) {
                expected += syllableOf(g);
            } else {
                expected += c;
                if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
                    in[i + 1] < 0xE000)
                    expected += in[++i];
            }
        }
        while (!expected.empty() && trimmed(expected.back())) expected.pop_back();
        expected.erase(0, std::find_if_not(expected.begin(), expected.end(), trimmed) - expected.begin());

        const String out = PinyinUtil::toPinyin(in);
        ASSERT_EQ(show(out), show(expected)) << "input " << show(in);
        for (char16_t c : out)
            ASSERT_TRUE((c >= u'a' && c <= u'z') || c == u' ' || in.find(c) != String::npos)
                << "stray " << int(c) << " from " << show(in);
        if (!out.empty()) {
            ASSERT_FALSE(trimmed(out.front()) || trimmed(out.back())) << show(in);
        }
    }
}

}  // namespace
