// The system's own UTF-8 codec (one byte per code unit, surrogates encoded alone, the zero character as
// two bytes) and the character-set re-reading of encodeCharset.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pelmo/system/util/StringUtil.h"
#include "platform/sim/sim_platform.h"

namespace pelmo {
namespace {

using rt::String;

String units(std::initializer_list<unsigned> us) {
    String s;
    for (unsigned u : us) s.push_back(char16_t(u));
    return s;
}

// The byte text as std::string, for comparison with the standard encoder.
std::string bytesOf(const String& byteText) {
    std::string out;
    for (char16_t b : byteText) out.push_back(char(b));
    return out;
}

TEST(StringCodec, EncodesTheDocumentedBytes) {
    struct Case {
        String text;
        String bytes;
    } cases[] = {
        {String(1, u'\0'), units({0xC0, 0x80})},  // never a zero byte
        {u"A", units({0x41})},
        {u"\u007F", units({0x7F})},
        {u"\u0080", units({0xC2, 0x80})},
        {u"\u07FF", units({0xDF, 0xBF})},
        {u"\u0800", units({0xE0, 0xA0, 0x80})},
        {u"\u4E2D", units({0xE4, 0xB8, 0xAD})},
        {u"\uFFFF", units({0xEF, 0xBF, 0xBF})},
        {u"\U00020000", units({0xED, 0xA1, 0x80, 0xED, 0xB0, 0x80})},  // two three-byte groups
        {units({0xDC00, 0x41}), units({0xED, 0xB0, 0x80, 0x41})},      // a lone low surrogate
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(StringUtil::utf16to8(c.text), c.bytes) << rt::toUtf8(c.text, true);
}

// Every code unit on its own: bytes 1 to 255 only, the documented length, the same bytes as the standard
// encoder (which writes lone surrogates in the same three-byte form), and back again.
TEST(StringCodec, EveryCodeUnitRoundTrips) {
    String all;
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        String one(1, char16_t(c));
        String bytes = StringUtil::utf16to8(one);
        std::size_t expectedLength = c == 0 ? 2 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        ASSERT_EQ(bytes.size(), expectedLength) << c;
        for (char16_t b : bytes) ASSERT_TRUE(b >= 1 && b <= 0xFF) << c;
        if (c != 0) {
            ASSERT_EQ(bytesOf(bytes), rt::toUtf8(one, true)) << c;
        }
        ASSERT_EQ(StringUtil::utf8to16(bytes), one) << c;
        all.push_back(char16_t(c));
    }
    EXPECT_EQ(StringUtil::utf8to16(StringUtil::utf16to8(all)), all);
}

TEST(StringCodec, RandomTextsRoundTrip) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> kind(0, 5), len(0, 80);
    std::uniform_int_distribution<unsigned> ascii(0, 0x7F), two(0x80, 0x7FF), three(0x800, 0xFFFF),
        surrogate(0xD800, 0xDFFF);
    for (int n = 0; n < 2000; ++n) {
        String text;
        for (int i = len(rng); i > 0; --i) {
            switch (kind(rng)) {
                case 0:
                case 1:
                    text.push_back(char16_t(ascii(rng)));
                    break;
                case 2:
                    text.push_back(char16_t(two(rng)));
                    break;
                case 3:
                    text.push_back(char16_t(three(rng)));
                    break;
                case 4:
                    text.push_back(char16_t(surrogate(rng)));
                    break;
                default:
                    text.push_back(u'\0');
                    break;
            }
        }
        ASSERT_EQ(StringUtil::utf8to16(StringUtil::utf16to8(text)), text) << n;
    }
}

TEST(StringCodec, DecodesLooselyByTheLeadByte) {
    struct Case {
        String bytes;
        String text;
    } cases[] = {
        {units({0x41, 0x80, 0x42}), u"AB"},  // a stray continuation byte is skipped
        {units({0xBF}), u""},
        {units({0xF0, 0x9F, 0x98, 0x80}), u""},  // four-byte groups are not read: each unit skipped
        {units({0xF8, 0x41, 0xFF}), u"A"},
        {units({0x4E2D, 0x41}), u"A"},  // a unit above 0xFF is skipped
        {units({0x1C3, 0x41}), u"A"},
        {units({0xC3, 0xA9}), u"\u00E9"},
        {units({0xC0, 0x80}), String(1, u'\0')},
        {units({0xC1, 0x81}), u"A"},         // overlong forms are not refused
        {units({0xC3, 0x41}), u"\u00C1"},    // continuation not checked: its low six bits
        {units({0xC3, 0x4E2D}), u"\u00ED"},  // ... even from a unit above 0xFF
        {units({0xE4, 0xB8, 0xAD, 0x41}), u"\u4E2DA"},
        {units({0xED, 0xA0, 0x80}), units({0xD800})},
        {units({0xC3}), u"\u00C0"},  // a cut-off group gets zero bits
        {units({0xE4, 0xB8}), u"\u4E00"},
        {units({0xE4}), u"\u4000"},
        {units({0x41, 0xE4, 0xB8}), u"A\u4E00"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        String got = StringUtil::utf8to16(c.bytes);
        EXPECT_EQ(got, c.text) << rt::toUtf8(c.bytes, true) << " gave " << rt::toUtf8(got, true);
    }
}

TEST(StringCodec, EncodeCharsetReadsTheUtf8BytesInTheNamedSet) {
    rt::sim::SimPlatform sim;
    struct Case {
        String text, charset, expected;
    } cases[] = {
        {u"宠物", u"gb2312", u"\u7039\u72B5\u58BF"},  // E5AE A0E7 89A9 read as GB characters
        {u"\u00E9", u"GB2312", u"\u8305"},
        {u"宠物", u"utf-8", u"宠物"},
        {u"Pelmo 1.0", u"gbk", u"Pelmo 1.0"},
        {u"宠物", u"no-such-charset", u"宠物"},  // unknown sets read the bytes as UTF-8
        {u"", u"gb2312", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtil::encodeCharset(c.text, c.charset), c.expected)
            << rt::toUtf8(c.text) << " as " << rt::toUtf8(c.charset);
}

}  // namespace
}  // namespace pelmo
