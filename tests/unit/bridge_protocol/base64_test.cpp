/*
 * Pins down how Base64 turns raw bytes into UTF-16 text and back, with known pairs, a sweep over
 * lengths and damaged texts. Raw data sits in a std::string, one char per byte, so zero bytes
 * count like the others. The damaged texts are only decoded, because many of them stand for the
 * same bytes.
 */
#include "pelmo/bridge/Base64.h"

#include <gtest/gtest.h>

#include <string>

using pelmo::Base64;

namespace {

// Needed for data with a zero byte: a plain literal turned into std::string would end at the first
// 0x00.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out.push_back(char(b));
    return out;
}

}  // namespace

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
    struct Case {
        std::string raw;
        std::u16string text;
    };
    const Case cases[] = {
        {"", u""},
        {"f", u"Zg=="},
        {"fo", u"Zm8="},
        {"foo", u"Zm9v"},
        {"foob", u"Zm9vYg=="},
        {"fooba", u"Zm9vYmE="},
        {"foobar", u"Zm9vYmFy"},
        {bytes({0xFB, 0xFF}), u"+/8="},
        {bytes({0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F}),
         u"ABCDEFGHIJKLMNOP"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64::encode(c.raw), c.text) << c.raw;
        EXPECT_EQ(Base64::decode(c.text), c.raw) << c.raw;
    }
}

TEST(Base64, EveryByteValueSurvivesARoundTrip) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(char(i));
    // 37 leaves 1 when divided by 3, so the lengths 0, 37, 74 and so on end in turn with no, one
    // or two bytes beyond the whole groups.
    for (std::size_t len = 0; len <= all.size(); len += 37) {
        const std::string part = all.substr(all.size() - len);
        EXPECT_EQ(Base64::decode(Base64::encode(part)), part) << len;
    }
}

TEST(Base64, EncodeStringTakesTheUtf8Bytes) {
    EXPECT_EQ(Base64::encodeString(u"中"), u"5Lit");  // E4 B8 AD
    EXPECT_EQ(Base64::encodeString(u"{\"a\":\"é\"}"), Base64::encode("{\"a\":\"\xC3\xA9\"}"));
}

TEST(Base64, DecodeSkipsStrangersStopsAtLatePaddingAndKeepsCompletedBytes) {
    struct Case {
        std::u16string text;
        std::string raw;
        const char* why;
    };
    // Places count only the alphabet characters already taken in a group. In "Zm=9v", Z (25) and m
    // (38) give 25 * 4 + 38 / 16 = 102, 'f', before '=' ends the input. U+015A has the low byte
    // 0x5A, the code of 'Z', so cutting characters to a byte would misread it.
    const Case cases[] = {
        {u"Zm9v\r\nYmFy", "foobar", "line breaks are skipped"},
        {u"Zm 9v!Y*mF\ty", "foobar", "any stranger is skipped"},
        {u"\u4E2DZm9v", "foo", "a character above U+00FF is skipped"},
        {u"\u015AZm9v", "foo", "U+015A is not 'Z'"},
        {u"Zg==Zm9v", "f", "'=' in the third place ends the input"},
        {u"Zm8=Zm9v", "fo", "'=' in the fourth place ends the input"},
        {u"Zm=9v", "f", "'=' after two characters ends the input"},
        {u"=Zm9v", "foo", "'=' in the first place is skipped"},
        {u"Z=m9v", "foo", "'=' in the second place is skipped"},
        {u"Zm9vY===", "foo", "'=' in the second place of a later group is skipped"},
        {u"Zm9vYg", "foob", "a trailing pair gives its byte"},
        {u"Zm9vYmE", "fooba", "a trailing triple gives its two bytes"},
        {u"Zm9vY", "foo", "a trailing single character gives nothing"},
        {u"Zm9vYmFy====", "foobar", "padding after whole groups is skipped"},
        {u"!!!!", "", "nothing but strangers"},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64::decode(c.text), c.raw) << c.why;
}
