// Trimming, search and replace, positional edits, HTML entities and the formatting helpers.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pelmo/system/util/StringUtil.h"

namespace pelmo {
namespace {

using rt::String;
using rt::Value;

std::string show(const std::optional<String>& s) { return s ? rt::toUtf8(*s, true) : "<absent>"; }

TEST(StringTrim, OnlyTheFiveWhitespaceCharacters) {
    EXPECT_EQ(StringUtil::trim(std::nullopt), std::nullopt);
    EXPECT_EQ(StringUtil::ltrim(std::nullopt), std::nullopt);
    EXPECT_EQ(StringUtil::rtrim(std::nullopt), std::nullopt);
    struct Case {
        String text, l, r, both;
    } cases[] = {
        {u"\t a\f", u"a\f", u"\t a", u"a"},
        {u"  a b  ", u"a b  ", u"  a b", u"a b"},
        {u"\r\n", u"", u"", u""},
        {u"", u"", u"", u""},
        {u"\v a", u"\v a", u"\v a", u"\v a"},  // vertical tab is not whitespace here
        {u"\u00A0a\u3000", u"\u00A0a\u3000", u"\u00A0a\u3000", u"\u00A0a\u3000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::ltrim(c.text), c.l) << show(c.text);
        EXPECT_EQ(StringUtil::rtrim(c.text), c.r) << show(c.text);
        EXPECT_EQ(StringUtil::trim(c.text), c.both) << show(c.text);
    }
}

TEST(StringReplace, EveryOccurrenceFromTheLeft) {
    struct Case {
        String text, search, replacement, expected;
    } cases[] = {
        {u"a:b-c", u":", u"_", u"a_b-c"},
        {u"a_b-c", u"-", u"_", u"a_b_c"},
        {u"abc", u"", u"-", u"a-b-c"},  // between characters, never at the ends
        {u"a", u"", u"-", u"a"},
        {u"", u"", u"-", u""},
        {u"", u"x", u"y", u""},
        {u"\U00020000", u"", u"-", u"\xD840-\xDC00"},  // code units, not characters
        {u"aaa", u"aa", u"b", u"ba"},                  // non-overlapping, leftmost first
        {u"aa", u"a", u"aa", u"aaaa"},                 // the result is not scanned again
        {u"abab", u"ab", u"", u""},
        {u"abc", u"x", u"y", u"abc"},
        {u"a$&b", u"$&", u"x", u"axb"},  // no pattern codes in texts
        {u"中文中", u"中", u"zh", u"zh文zh"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtil::replace(c.text, c.search, c.replacement), c.expected)
            << show(c.text) << " / " << show(c.search);

    // The player id: every ":" and "-" of the device id becomes "_".
    String id = u"3f2c:9a7e-51d4-4b8e:9c11";
    EXPECT_EQ(StringUtil::replace(StringUtil::replace(id, u":", u"_"), u"-", u"_"),
              u"3f2c_9a7e_51d4_4b8e_9c11");
    EXPECT_EQ(id, u"3f2c:9a7e-51d4-4b8e:9c11");

    EXPECT_EQ(StringUtil::remove(u"a-b--c", u"-"), u"abc");
    EXPECT_EQ(StringUtil::fixNewlines(u"a\r\nb\rc\n\r\r\n"), u"a\nb\rc\n\r\n");
}

TEST(StringReplace, MarkersFilledFromAList) {
    auto list = [](std::initializer_list<Value> items) { return Value::list(items).listRef(); };
    struct Case {
        String message, marker;
        rt::ListRef values;
        String expected;
    } cases[] = {
        {u"a*b*c", u"*", list({u"X"}), u"aXbc"},            // a marker without a value is dropped
        {u"a*b", u"*", list({u"X", u"Y", u"Z"}), u"aXbY"},  // one surplus value after the last piece
        {u"a*b*c", u"*", list({u"X", u"Y"}), u"aXbYc"},
        {u"a*b*c", u"*", nullptr, u"a*b*c"},
        {u"a*b", u"*", list({}), u"ab"},
        {u"abc", u"*", list({u"X", u"Y"}), u"abcX"},
        {u"", u"*", list({u"X"}), u"X"},
        {u"a{}b{}", u"{}", list({1, true}), u"a1btrue"},  // each value in its text form
        {u"*:*:*", u"*", list({1.5, nullptr, Value()}), u"1.5:null:undefined"},
        {u"ab", u"", list({1, 2, 3}), u"a1b2"},  // an empty marker splits every character
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringUtil::repalceByArray(c.message, c.marker, c.values), c.expected) << show(c.message);
    EXPECT_EQ(StringUtil::repalceByArray(u"x*y"), u"x*y");
    EXPECT_EQ(StringUtil::repalceByArray(u"x*y", u"*", list({u"-"})), u"x-y");
}

TEST(StringReplace, PositionalEditsClampTheirPositions) {
    struct AddCase {
        std::int64_t position;
        String expected;
    } adds[] = {{1, u"aXbc"}, {0, u"Xabc"}, {3, u"abcX"}, {99, u"abcX"}, {-5, u"Xabc"}};
    for (const auto& c : adds)
        EXPECT_EQ(StringUtil::addAt(u"abc", u"X", c.position), c.expected) << c.position;

    struct AtCase {
        std::int64_t begin, end;
        String expected;
    } ats[] = {
        {1, 3, u"aXdef"},       {-2, 2, u"Xcdef"},     // begin raised to 0
        {4, 99, u"abcdX"},                             // end lowered to the length
        {2, -1, u"abXf"},                              // a negative end counts back from the end
        {2, -99, u"abXabcdef"},                        // ... but not past the start
        {9, 9, u"abcdefX"},                            // a begin past the end keeps the whole text
        {0, 6, u"X"},           {3, 1, u"abcXbcdef"},  // an end before begin repeats the characters between
    };
    for (const auto& c : ats)
        EXPECT_EQ(StringUtil::replaceAt(u"abcdef", u"X", c.begin, c.end), c.expected)
            << c.begin << "," << c.end;
    EXPECT_EQ(StringUtil::removeAt(u"abcdef", 1, 3), u"adef");
    EXPECT_EQ(StringUtil::removeAt(u"abcdef", 4, -1), u"abcdf");
}

TEST(StringHtml, FirstOccurrenceEncodingInOrder) {
    struct Case {
        String text, expected;
    } cases[] = {
        {u"a b c", u"a&nbsp;b c"},
        {u"&&", u"&amp;&"},
        {u"> &", u"&gt;&nbsp;&amp;"},  // "&" goes first, so the new entities are left alone
        {u"<a href=\"x\">'q'\n\n", u"&lt;a&nbsp;href=&quot;x\"&gt;&apos;q'<br/> \n"},
        {u"plain", u"plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(StringUtil::HtmlEncode(c.text), c.expected) << show(c.text);
    EXPECT_EQ(StringUtil::HtmlEncodeAll(u"a & b <c> \"d\" 'e'\nf&"),
              u"a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;<br/> f&amp;");
    EXPECT_EQ(StringUtil::HtmlEncodeAll(u"a b"), u"a b");
}

TEST(StringHtml, DecodingInOrderAmpersandLast) {
    struct Case {
        String text, first, all;
    } cases[] = {
        {u"x&nbsp;&nbsp;y", u"x y", u"x  y"},  // two entities become one space, first occurrence only
        {u"a<br/> b<br/> c", u"a\nb<br/> c", u"a\n b\n c"},
        {u"&lt;&lt;&gt;&gt;", u"<&lt;>&gt;", u"<<>>"},
        {u"&amp;gt;", u"&gt;", u"&gt;"},  // never decoded twice
        {u"&quot;&apos;&quot;", u"\"'&quot;", u"\"'\""},
        {u"&lt;b&gt; &amp;lt; &nbsp;&quot;&apos;", u"<b> &lt;  \"'", u"<b> &lt;  \"'"},
        {u"plain", u"plain", u"plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::HtmlDiscode(c.text), c.first) << show(c.text);
        EXPECT_EQ(StringUtil::HtmlDiscodeAll(c.text), c.all) << show(c.text);
    }
    // Every entity the encoder writes comes back through the decoder.
    String text = u"if (a < b && c > d) say(\"it's\");";
    EXPECT_EQ(StringUtil::HtmlDiscodeAll(StringUtil::HtmlEncodeAll(text)), text);
}

TEST(StringFormat, DisplayLengthAndNames) {
    EXPECT_EQ(StringUtil::getStringLength(u"中a"), 3u);
    EXPECT_EQ(StringUtil::getStringLength(u""), 0u);
    EXPECT_EQ(StringUtil::getStringLength(u"\u00FF\u0100"), 3u);
    EXPECT_EQ(StringUtil::getStringLength(u"\U00020000"), 4u);  // two code units above U+00FF

    struct Case {
        String text;
        int wide;
        String expected;
    } cases[] = {
        {u"中文abc", 2, u"中文"}, {u"中文abc", 3, u"中文ab"}, {u"中文abc", 1, u"中"}, {u"a中", 1, u"a"},
        {u"abc", 5, u"abc"},      {u"中文abc", 0, u""},       {u"中文abc", -1, u""},
    };
    for (const auto& c : cases) EXPECT_EQ(StringUtil::setName(c.text, c.wide), c.expected) << c.wide;
}

TEST(StringFormat, FileNamesNumeralsAndMarkup) {
    struct Case {
        StringUtil::Text address;
        String expected;
    } cases[] = {
        {u"http://host/a/b/file.png", u"file"},
        {u"file.tar.gz", u"file.tar"},
        {u"/x/.hidden", u""},
        {u"dir.v2/readme", u"readme"},  // no extension: the whole last segment
        {u"a/b/", u""},
        {u"", u""},
        {u"null", u""},
        {std::nullopt, u""},
    };
    for (const auto& c : cases) EXPECT_EQ(StringUtil::getFileName(c.address), c.expected);

    EXPECT_EQ(StringUtil::getChineseNum(0), u"零");
    EXPECT_EQ(StringUtil::getChineseNum(5), u"五");
    EXPECT_EQ(StringUtil::getChineseNum(9), u"九");
    EXPECT_EQ(StringUtil::getChineseNum(10), u"");
    EXPECT_EQ(StringUtil::getChineseNum(-1), u"");

    EXPECT_EQ(StringUtil::toHtml(u"hi", u"FF0000"), u"<font color='#FF0000'>hi</font>");

    EXPECT_EQ(StringUtil::addNewClassCode(u"Foo", u"\t\tvar x:int;\n"),
              u"package\n{\n"
              u"\timport rt.display.Sprite;\n\n"
              u"\tpublic class Foo extends Sprite\n"
              u"\t{\n"
              u"\t\tpublic function Foo()\n"
              u"\t\t{\n\n\t\t}\n"
              u"\t\tvar x:int;\n"
              u"\t}\n}");
}

}  // namespace
}  // namespace pelmo
