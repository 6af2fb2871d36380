// getString on the simulated device's real text measurement: "SimSun" (or the face that stands in for
// it) decides where a text is cut.
#include <gtest/gtest.h>

#include <memory>

#include "pelmo/system/util/StringUtil.h"
#include "platform/sim/sim_platform.h"
#include "runtime/display/text_field.h"

namespace pelmo {
namespace {

using rt::String;

class StringFit : public ::testing::Test {
protected:
    static double widthOf(rt::StringView text, double size = 12, const char16_t* font = u"SimSun") {
        rt::TextField field;
        field.setDefaultTextFormat(rt::TextFieldFormat(font, size));
        field.setText(String(text));
        return field.textWidth();
    }
    // The prefix the rule gives without ellipsis: the characters before the first too-wide prefix.
    static String fitted(rt::StringView text, double width, double size = 12,
                         const char16_t* font = u"SimSun") {
        if (widthOf(text, size, font) <= width) return String(text);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (widthOf(text.substr(0, i + 1), size, font) > width) return String(text.substr(0, i));
        return String(text);
    }
    rt::sim::SimPlatform sim;
};

TEST_F(StringFit, ReturnsTheTextWhenNothingIsToBeCut) {
    EXPECT_EQ(StringUtil::getString(std::nullopt, 100), std::nullopt);
    EXPECT_EQ(StringUtil::getString(u"", 100), u"");
    EXPECT_EQ(StringUtil::getString(u"正在初始化游戏", 0), u"正在初始化游戏");
    EXPECT_EQ(StringUtil::getString(u"正在初始化游戏", -5, true), u"正在初始化游戏");
    double full = widthOf(u"正在初始化游戏");
    ASSERT_GT(full, 0);
    EXPECT_EQ(StringUtil::getString(u"正在初始化游戏", full), u"正在初始化游戏");  // exactly fits
    EXPECT_EQ(StringUtil::getString(u"正在初始化游戏", full + 1, true), u"正在初始化游戏");
}

TEST_F(StringFit, CutsAtTheFirstPrefixTooWide) {
    const String text = u"正在初始化游戏";
    const double w1 = widthOf(u"正"), w2 = widthOf(u"正在"), w3 = widthOf(u"正在初"),
                 w4 = widthOf(u"正在初始");
    ASSERT_TRUE(w1 < w2 && w2 < w3 && w3 < w4);
    const double between34 = (w3 + w4) / 2, between12 = (w1 + w2) / 2;

    EXPECT_EQ(StringUtil::getString(text, between34), u"正在初");
    EXPECT_EQ(StringUtil::getString(text, between34, true), u"正...");  // i = 3: two characters give way
    EXPECT_EQ(StringUtil::getString(text, w3), u"正在初");              // equal width is not too wide

    // Too narrow for the second character: without ellipsis one character, with it the whole text.
    EXPECT_EQ(StringUtil::getString(text, between12), u"正");
    EXPECT_EQ(StringUtil::getString(text, between12, true), text);
    // Too narrow for the first: nothing, or with ellipsis the whole text.
    EXPECT_EQ(StringUtil::getString(text, w1 / 2), u"");
    EXPECT_EQ(StringUtil::getString(text, w1 / 2, true), text);

    // A larger font fits fewer characters into the same width.
    const double big1 = widthOf(u"正", 24), big2 = widthOf(u"正在", 24);
    ASSERT_TRUE(big1 <= between34 && between34 < big2);
    EXPECT_EQ(StringUtil::getString(text, between34, false, 24), u"正");
}

// Across many widths, mixed Latin and CJK text: the result is the prefix the measured layout gives, and
// with ellipsis two characters fewer followed by "...".
TEST_F(StringFit, FollowsTheMeasuredLayoutAtEveryWidth) {
    const String text = u"Hello, 世界! Pelmo 宠物救援 WWiill";
    const double full = widthOf(text);
    for (double width = 1; width < full + 5; width += 2.5) {
        String plain = fitted(text, width);
        EXPECT_EQ(StringUtil::getString(text, width), plain) << width;
        String withDots = plain.size() == text.size() || plain.size() < 2
                              ? text
                              : plain.substr(0, plain.size() - 2) + u"...";
        EXPECT_EQ(StringUtil::getString(text, width, true), withDots) << width;
    }
}

// The cut follows SimSun's stand-in, not the default face of a text field.
TEST_F(StringFit, MeasuresInSimSun) {
    const String text = u"iiiiiiiiiiWWWWWWWWWWmmmmmmmmmm";
    ASSERT_NE(widthOf(text, 12, u"SimSun"), widthOf(text, 12, u"Times New Roman"));
    bool differs = false;
    for (double width = 5; width < widthOf(text) + 5; width += 3) {
        EXPECT_EQ(StringUtil::getString(text, width), fitted(text, width, 12, u"Noto Serif CJK SC")) << width;
        differs |= fitted(text, width, 12, u"SimSun") != fitted(text, width, 12, u"Times New Roman");
    }
    EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace pelmo
