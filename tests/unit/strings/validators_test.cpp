// Comparison and validation: each validator against the rule it promises, edges first.
#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <optional>
#include <string>

#include "pelmo/system/util/StringUtil.h"
#include "platform/sim/sim_platform.h"

namespace pelmo {
namespace {

using rt::String;
using Text = StringUtil::Text;

// An absent text is a case of its own, distinct from the empty one: isNumber accepts the empty
// text but refuses an absent one.
struct Case {
    Text text;
    bool expected;
};

// Case folding is a service of the device.
class StringValidators : public ::testing::Test {
protected:
    // Each test gets a new device, which has to exist while the validators that fold case are
    // running.
    rt::sim::SimPlatform sim;
};

// Takes only validators with a single Text parameter; hasAccountChar has length limits too and
// needs its own loop. A failed row does not stop the others, so the message names the validator
// and the text.
void check(const char* name, bool (*fn)(Text), std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(fn(c.text), c.expected)
            << name << "(" << (c.text ? rt::toUtf8(*c.text, true) : std::string("<absent>")) << ")";
    }
}

TEST_F(StringValidators, Email) {
    check("isEmail", StringUtil::isEmail,
          {
              {u"a@b.cc", true},
              {u"  someone@example.com\t", true},
              {u"write to bob.smith-jr@mail.example.org today", true},  // unanchored
              {u"a.b-c_d@x-y.z_w.info", true},
              {u"a@b.c-d.ef", true},         // a label may follow a dot with one word character
              {u"first@second@x.yy", true},  // the second "@" starts a match
              {u"中文a@b.cn", true},
              {u"a@b.c", false},  // one-character top label
              {u"a@b", false},
              {u"@b.com", false},
              {u"a@.com", false},
              {u"a@b..com", false},
              {u"a@b. cc", false},
              {u"é@b.cc", false},  // word characters are ASCII only
              {u"a@b.é1", false},
              {u"", false},
              {std::nullopt, false},
          });
}

TEST_F(StringValidators, NumbersFollowTheirOwnRules) {
    // The rule is the script language's number conversion, which accepts hexadecimal, exponents,
    // Infinity and surrounding whitespace. What matters is that the whole text converts, so 12abc
    // fails despite its leading digits.
    check("isNumber", StringUtil::isNumber,
          {
              {u"", true},  // ToNumber("") is 0
              {u"0x1A", true},
              {u" \n12.5 ", true},
              {u"1e3", true},
              {u"-Infinity", true},
              {u".5", true},
              {u"12abc", false},
              {u"-0x10", false},  // a sign is not allowed before a hexadecimal literal
              {u".", false},
              {u"abc", false},
              {std::nullopt, false},
          });
    // Stricter than isNumber: one optional sign, digits, and if there is a point, digits on both
    // sides of it. So .5 and 1e5 pass isNumber's rule but fail here, while a plain +1 passes
    // without any point.
    check("isDouble", StringUtil::isDouble,
          {
              {u"1.5", true},
              {u"+1", true},
              {u"-0.25", true},
              {u" 2.0\t", true},
              {u"007", true},
              {u"1.", false},
              {u".5", false},
              {u"1.2.3", false},
              {u"+-1", false},
              {u"1e5", false},
              {u"\u0661", false},   // ARABIC-INDIC DIGIT ONE: digits are ASCII only
              {u"\u00A01", false},  // no-break space is not trimmed
              {u"", false},
              {std::nullopt, false},
          });
    // After trimming, an optional sign must be followed by at least one digit and nothing else.
    // 4.0 is a valid double but not an integer, and whitespace between digits is not removed.
    check("isInteger", StringUtil::isInteger,
          {
              {u"42", true},
              {u"-7", true},
              {u" +12 \r\n", true},
              {u"+", false},
              {u"", false},
              {u"4.0", false},
              {u"1 2", false},
              {u"\uFF11\uFF12", false},  // fullwidth digits
              {std::nullopt, false},
          });
}

TEST_F(StringValidators, CharacterClasses) {
    // Whitespace is dropped at the ends only, so " Hello\f" passes and "ab c" does not. At least
    // one letter must remain.
    check("isEnglish", StringUtil::isEnglish,
          {
              {u"abc", true},
              {u" Hello\f", true},
              {u"ab c", false},
              {u"abc1", false},
              {u"\u00E9t\u00E9", false},
              {u"", false},
              {std::nullopt, false},
          });
    // Every code unit must lie between U+0391 and U+FFE5, so one Latin letter spoils the text.
    // U+20000 is stored as D840 DC00, and both units fall inside that range.
    check("isChinese", StringUtil::isChinese,
          {
              {u"中文", true},
              {u"\u0391", true},  // the range starts at GREEK CAPITAL ALPHA
              {u"\uFFE5", true},  // and ends at FULLWIDTH YEN SIGN
              {u" 宠物\t", true},
              {u"\U00020000", true},  // both surrogate code units lie in the range
              {u"\u0390", false},
              {u"\uFFE6", false},
              {u"中a", false},
              {u"", false},
              {std::nullopt, false},
          });
    // Here every code unit must be above U+00FF. This lower bound admits U+0100, which lies
    // outside isChinese's range; the plain space in the fifth row is enough to refuse the text.
    check("isDoubleChar", StringUtil::isDoubleChar,
          {
              {u"中文", true},
              {u"\u0100", true},
              {u"\uFFFF", true},
              {u"\u00FF", false},
              {u"中 文", false},
              {u"", false},
              {std::nullopt, false},
          });
    // One code unit above U+00FF is enough, wherever it stands, in contrast to isDoubleChar, which
    // needs all of them to be.
    check("hasChineseChar", StringUtil::hasChineseChar,
          {
              {u"abc中", true},
              {u"\u0100", true},
              {u"abc\u00E9\u00FF", false},
              {u"", false},
              {std::nullopt, false},
          });
}

TEST_F(StringValidators, AccountNames) {
    // The limits are inclusive and count the whole trimmed name, first character included. With 3
    // and 12, abc and the twelve-character name pass, while ab and the thirteen-character one
    // fail. Letters and digits may come first; the underscore and hyphen only after them.
    struct AccountCase {
        Text text;
        int minimum, maximum;
        bool expected;
    } cases[] = {
        {u"abcdef", 6, 16, true},
        {u"abcde", 6, 16, false},
        {u"a123456789012345", 6, 16, true},    // 16
        {u"a1234567890123456", 6, 16, false},  // 17
        {u"1a_b-c", 6, 16, true},
        {u"_abcdef", 6, 16, false},
        {u"-abcdef", 6, 16, false},
        {u" abcdef\n", 6, 16, true},  // trimmed first
        {u"abc def", 6, 16, false},
        {u"abcd\u00E9f", 6, 16, false},
        {u"a123456789012345", 6, 8, true},  // a maximum below 10 is 16
        {u"a1234567890123456", 6, 8, false},
        {u"abc", 3, 12, true},
        {u"ab", 3, 12, false},
        {u"a12345678901", 3, 12, true},
        {u"a123456789012", 3, 12, false},
        {u"a", 1, 10, true},
        {std::nullopt, 6, 16, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtil::hasAccountChar(c.text, c.minimum, c.maximum), c.expected)
            << (c.text ? rt::toUtf8(*c.text) : "<absent>") << " " << c.minimum << ".." << c.maximum;
    EXPECT_TRUE(StringUtil::hasAccountChar(u"abcdef"));  // defaults 6 and 16
    // This name has 17 characters, one more than the default maximum.
    EXPECT_FALSE(StringUtil::hasAccountChar(u"abcdefghijklmnopq"));
}

TEST_F(StringValidators, Urls) {
    check("isURL", StringUtil::isURL,
          {
              {u"http://example.com", true},
              {u"HTTP://WWW.EXAMPLE.COM/A?B=C", true},  // folded to lower case first
              {u"  http://a.b/path?x=1&y=2#f\t", true},
              {u"http://a.b", true},
              {u"http://192.168.0.1:8080/", true},
              {u"http://www.my-site.com", true},  // hyphens are allowed after the first label's dot
              {u"https://example.com", false},
              {u"http://localhost", false},
              {u"http://localhost/a.b", false},
              {u"http://my-site.com", false},
              {u"http://.com", false},
              {u"http://a.", false},
              {u"http://a./b", false},
              {u"ftp://a.b", false},
              {u"xhttp://a.b", false},
              {u"http://a.b/<x>", false},
              {u"http://a.b/?q=\"", false},
              {u"", false},
              {std::nullopt, false},
          });
}

TEST_F(StringValidators, WhitespacePrefixAndSuffix) {
    // Exactly one of these five characters counts; the empty text and two spaces are refused
    // below.
    for (const char16_t* ws : {u" ", u"\t", u"\r", u"\n", u"\f"}) EXPECT_TRUE(StringUtil::isWhitespace(ws));
    for (const char16_t* other : {u"", u"  ", u"\v", u"\u00A0", u"\u3000", u"a"})
        EXPECT_FALSE(StringUtil::isWhitespace(other)) << rt::toUtf8(other);

    // A prefix or suffix longer than the text must give false, not a comparison outside it. The
    // empty one matches any text, even an empty one, and a match in the middle, like b in abc,
    // counts for neither.
    EXPECT_FALSE(StringUtil::beginsWith(u"ab", u"abc"));
    EXPECT_TRUE(StringUtil::beginsWith(u"abc", u"ab"));
    EXPECT_TRUE(StringUtil::beginsWith(u"abc", u""));
    EXPECT_FALSE(StringUtil::beginsWith(u"abc", u"b"));
    EXPECT_TRUE(StringUtil::endsWith(u"abc", u""));
    EXPECT_TRUE(StringUtil::endsWith(u"", u""));
    EXPECT_TRUE(StringUtil::endsWith(u"abc", u"bc"));
    EXPECT_FALSE(StringUtil::endsWith(u"bc", u"abc"));
    EXPECT_FALSE(StringUtil::endsWith(u"abc", u"b"));
}

TEST_F(StringValidators, EqualityAndCaseFolding) {
    struct EqCase {
        Text a, b;
        bool equals, ignoringCase;
    } cases[] = {
        {std::nullopt, std::nullopt, true, true},
        {u"a", std::nullopt, false, false},
        {u"", std::nullopt, false, false},
        {u"abc", u"abc", true, true},
        {u"ABC", u"abc", false, true},
        {u"\u00C0\u00C9", u"\u00E0\u00E9", false, true},
        {u"\u0130", u"i\u0307", false, true},                         // full mapping: one unit becomes two
        {u"\u03A3\u0391\u03A3", u"\u03C3\u03B1\u03C2", false, true},  // final sigma
        {u"STRASSE", u"stra\u00DFe", false, false},                   // lower-casing is not case folding
        {u"a", u"b", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::equals(c.a, c.b), c.equals);
        EXPECT_EQ(StringUtil::equalsIgnoreCase(c.a, c.b), c.ignoringCase);
    }
}

// The class constants are for other people's patterns: they must compile as such and admit exactly
// their ranges.
bool fullMatch(const String& pattern, const String& text) {
    // ICU calls do nothing when they are handed a status that already holds an error, so it has to
    // start out as success.
    UErrorCode status = U_ZERO_ERROR;
    // The UnicodeString borrows the pattern's characters without copying them, and false says that
    // no terminating zero is promised.
    icu::RegexMatcher m(icu::UnicodeString(false, pattern.data(), int32_t(pattern.size())), 0, status);
    EXPECT_TRUE(U_SUCCESS(status)) << rt::toUtf8(pattern);
    // A pattern that does not compile has already failed the test on the line above, so a row
    // expecting false cannot pass by accident.
    if (U_FAILURE(status)) return false;
    // The matcher keeps a reference to its input, so this needs a named variable that lives until
    // matches() has returned; a temporary would be gone by then.
    icu::UnicodeString input(false, text.data(), int32_t(text.size()));
    m.reset(input);
    // matches() succeeds only if the entire input fits, which is why the single-character pattern
    // refuses 中文.
    bool matched = m.matches(status);
    return U_SUCCESS(status) && matched;
}

TEST_F(StringValidators, PatternConstantsAdmitTheirRanges) {
    // RegExpString1 and RegExpString2 are only the inside of a character class, so the rows add
    // the brackets; StringUtil::pattern is used as it is. Accepting rows repeat the class with "+"
    // to try several edges at once, while refusing rows test one character, so the failure can
    // have only one cause.
    struct Case {
        String pattern;
        String text;
        bool expected;
    } cases[] = {
        {String(u"[") + StringUtil::RegExpString1 + u"]+", u"aZ9_\u0391\uFFE5中", true},
        {String(u"[") + StringUtil::RegExpString1 + u"]", u"\u0390", false},
        {String(u"[") + StringUtil::RegExpString1 + u"]", u"\uFFE6", false},
        {String(u"[") + StringUtil::RegExpString1 + u"]", u"-", false},
        {String(u"[") + StringUtil::RegExpString2 + u"]+", u"aZ9_\u4E00\u9FA5", true},
        {String(u"[") + StringUtil::RegExpString2 + u"]", u"\u9FA6", false},
        {String(u"[") + StringUtil::RegExpString2 + u"]", u"\u0391", false},
        {StringUtil::pattern, u"\u0391", true},
        {StringUtil::pattern, u"\uFFE5", true},
        {StringUtil::pattern, u"中文", false},  // a single character
        {StringUtil::pattern, u"a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fullMatch(c.pattern, c.text), c.expected)
            << rt::toUtf8(c.pattern) << " ~ " << rt::toUtf8(c.text);
    // This constant already holds a bracketed class with a repeat count, so it is compared as text
    // instead of being wrapped in brackets like the others.
    EXPECT_EQ(String(StringUtil::RegExpString3), u"a-zA-Z0-9_[\u4E00-\u9FA5]{0,5}");
}

}  // namespace
}  // namespace pelmo
