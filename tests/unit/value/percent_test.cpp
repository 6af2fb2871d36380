// Percent escapes: the lenient form of script addresses and the strict form of paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/value/value.h"

namespace {

TEST(PercentDecoding, LenientKeepsABadEscapeAndStrictRefusesIt) {
    struct Case {
        std::string text;
        std::string lenient;
        std::optional<std::string> strict;
    };
    const Case cases[] = {
        {"", "", ""},
        {"abc/d.html", "abc/d.html", "abc/d.html"},
        {"a%20b%22", "a b\"", "a b\""},
        {"%E4%b8%aD", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
        {"%2541", "%41", "%41"},  // decoded once
        {"%%41", "%A", std::nullopt},
        {"x=5%;y%zz", "x=5%;y%zz", std::nullopt},
        {"100%", "100%", std::nullopt},
        {"%4", "%4", std::nullopt},
        {"a%4g", "a%4g", std::nullopt},
        {"a%00b", std::string("a\0b", 3), std::nullopt},  // a NUL would cut a path short
        {"%FF%80", "\xFF\x80", "\xFF\x80"},               // bytes, whatever they spell
        {"ab%41cd%42ef", "abAcdBef", "abAcdBef"},
        {"ab%41cd%zzef", "abAcd%zzef", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rt::percentDecoded(c.text), c.lenient);
        EXPECT_EQ(rt::percentDecodedStrict(c.text), c.strict);
    }
}

}  // namespace
