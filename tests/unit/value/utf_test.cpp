// UTF-8 <-> UTF-16 helpers.
#include <gtest/gtest.h>

#include "runtime/value/value.h"

namespace {

using rt::String;

// Lenient decoding: no row is refused, and each broken piece turns into U+FFFD. E0 80 80 gives
// three of them because 80 can't follow E0, so no two bytes belong together; E2 82 is a sound
// start cut short and gives one.
TEST(Utf8Decode, WellFormedAndMalformedInput) {
    struct Case {
        std::string bytes;
        String units;
    };
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // "\x82A" would be one escape, not the byte 82 and an A.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE4\xB8\xAD\xE6\x96\x87", u"中文"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {std::string("a\0b", 3), String(u"a\0b", 3)},
        // Encoded surrogates are kept (our own bytes for lone surrogates).
        {"\xED\xA0\x80", u"\xD800"},
        {"\xED\xBF\xBF", u"\xDFFF"},
        // Malformed: one U+FFFD per maximal subpart.
        {"\x80", u"\uFFFD"},
        {"\xFF", u"\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xC1\xBF", u"\uFFFD\uFFFD"},
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xE2\x82", u"\uFFFD"},
        {"\xE2\x82"
         "A",
         u"\uFFFD"
         u"A"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF5\x80", u"\uFFFD\uFFFD"},
        {"a\xC3", u"a\uFFFD"},
        // ASCII runs around other characters and malformed bytes.
        {"ab\xC3\xA9"
         "cd\xE4\xB8\xAD"
         "ef",
         u"ab\u00E9cd中ef"},
        {"abc\x80"
         "def\xFF",
         u"abc\uFFFDdef\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.units, rt::fromUtf8(c.bytes)) << c.bytes;
}

// Strict decoding refuses the whole input for one bad byte and returns no partial text.
TEST(Utf8Decode, StrictAcceptsOnlyWellFormedUtf8) {
    struct Case {
        std::string bytes;
        // The optional keeps an empty input, which decodes to an empty string, apart from a
        // refusal.
        std::optional<String> units;
    };
    // ED 9F BF is U+D7FF, the last code point before the surrogates. The long rows put the
    // deciding bytes after 17 or more ASCII ones.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9\xE4\xB8\xAD", u"\u00E9中"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xED\x9F\xBF", u"\uD7FF"},
        {std::string("a\0b", 3), String(u"a\0b", 3)},
        {"\xED\xA0\x80", std::nullopt},  // an encoded surrogate is not UTF-8
        {"\xED\xBF\xBF", std::nullopt},
        {"\x80", std::nullopt},
        {"\xC0\xAF", std::nullopt},
        {"\xE0\x80\x80", std::nullopt},
        {"\xE2\x82", std::nullopt},
        {"\xF4\x90\x80\x80", std::nullopt},
        {"a\xC3", std::nullopt},
        {"ok\xFF", std::nullopt},
        {"eight ascii then \xC3\xA9", u"eight ascii then \u00E9"},
        {"eight ascii then \xC3", std::nullopt},
        {"sixteen ascii bytes, then a surrogate \xED\xA0\x80", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.units, rt::fromUtf8Strict(c.bytes)) << c.bytes;
        // The check without decoding must agree with the strict decoder on every row.
        EXPECT_EQ(c.units.has_value(), rt::isUtf8(c.bytes)) << c.bytes;
    }
}

// By default a lone surrogate is written as U+FFFD (EF BF BD); with true as second argument it
// gets its own three bytes, so D800 becomes ED A0 80.
TEST(Utf8Encode, PairsAndLoneSurrogates) {
    EXPECT_EQ("\xE4\xB8\xAD", rt::toUtf8(u"中"));
    EXPECT_EQ("\xF0\x9F\x98\x80", rt::toUtf8(u"\xD83D\xDE00"));
    // The edges of each length: 7F takes one byte, 80 and 7FF two, 800 and FFFF three.
    EXPECT_EQ("\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", rt::toUtf8(u"\x7F\x80\x7FF\x800\xFFFF"));
    EXPECT_EQ(
        "a\xEF\xBF\xBD"
        "b",
        rt::toUtf8(u"a\xD800"
                   u"b"));
    EXPECT_EQ("\xEF\xBF\xBD\xEF\xBF\xBD", rt::toUtf8(u"\xDE00\xD83D"));  // reversed pair: two lone units
    EXPECT_EQ(
        "a\xED\xA0\x80"
        "b",
        rt::toUtf8(u"a\xD800"
                   u"b",
                   true));
    EXPECT_EQ("\xED\xB8\x80", rt::toUtf8(u"\xDE00", true));
    EXPECT_EQ(
        "ab\xC3\xA9"
        "cd\xEF\xBF\xBD"
        "ef",
        rt::toUtf8(u"ab\u00E9cd\xD800"
                   u"ef"));
}

TEST(Utf8Encode, LoneSurrogatesSurviveOurOwnRoundTrip) {
    const String samples[] = {u"\xD800", u"x\xDC00y",
                              u"\xDBFF"
                              u"a\xDFFF",
                              u"\xD83D\xDE00\xD83D", u"中文\xDE00"};
    // Both halves matter: without true the lone units would come back as U+FFFD, and the strict
    // decoder would refuse their bytes.
    for (const auto& s : samples) EXPECT_EQ(s, rt::fromUtf8(rt::toUtf8(s, true)));
}

}  // namespace
