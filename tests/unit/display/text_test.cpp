// Text fields measured by the real Pango measurer.
#include "runtime/platform/null_platform.h"
#include "tests/unit/display/display_fixture.h"

namespace rt::test {
namespace {

// Checks what text fields report about their size, lines, wrapping and HTML form. Glyph widths
// depend on the installed fonts, so most measurements are held to ranges or compared with a second
// field, and exact values are kept for results that no font can change. The helper builds a field
// that is on no stage, which shows that measuring does not need one.
class TextTest : public DisplayTest {
protected:
    std::shared_ptr<TextField> field(String text, String font = u"SimSun", double size = 12) {
        auto tf = std::make_shared<TextField>();
        // The font and size go in before the text, so the text is laid out with them.
        tf->setDefaultTextFormat(TextFieldFormat(std::move(font), size));
        tf->setText(std::move(text));
        return tf;
    }
};

TEST_F(TextTest, MeasuresLatinAndCjk) {
    struct Case {
        String text;
        double minW, maxW;
    } cases[] = {
        {u"Hello", 15, 45},           // 5 Latin letters at 12 px
        {u"正在初始化游戏", 70, 90},  // 7 ideographs, about one em each
        {u"abc你好", 30, 60},
    };
    for (auto& c : cases) {
        auto tf = field(c.text);
        EXPECT_GT(tf->textWidth(), c.minW) << toUtf8(c.text);
        EXPECT_LT(tf->textWidth(), c.maxW) << toUtf8(c.text);
        EXPECT_GT(tf->textHeight(), 10) << toUtf8(c.text);
        EXPECT_LT(tf->textHeight(), 24) << toUtf8(c.text);
        EXPECT_EQ(tf->numLines(), 1);
    }
    // Wider with more text, taller with more lines, larger with a larger size.
    EXPECT_LT(field(u"你")->textWidth(), field(u"你好")->textWidth());
    // Three lines should be about three times as tall as one; 2.5 leaves room for spacing that
    // does not grow with the line count.
    EXPECT_GT(field(u"a\nb\nc")->textHeight(), 2.5 * field(u"a")->textHeight());
    EXPECT_EQ(field(u"a\nb\nc")->numLines(), 3);
    EXPECT_NEAR(field(u"Hello", u"SimSun", 24)->textWidth(), 2 * field(u"Hello")->textWidth(), 2);
    auto empty = field(u"");
    // Empty text has no width but still counts as one line.
    EXPECT_EQ(empty->textWidth(), 0);
    EXPECT_EQ(empty->numLines(), 1);
}

TEST_F(TextTest, WindowsCjkFamiliesUseTheInstalledCjkFaces) {
    for (const char16_t* text : {u"Hello", u"你好"}) {
        // Exact equality is meant: both names must lead to the same face, and a merely similar
        // fallback font would give other widths.
        EXPECT_DOUBLE_EQ(field(text, u"SimSun")->textWidth(), field(text, u"Noto Serif CJK SC")->textWidth());
        EXPECT_DOUBLE_EQ(field(text, u"Microsoft YaHei")->textWidth(),
                         field(text, u"Noto Sans CJK SC")->textWidth());
    }
}

TEST_F(TextTest, AppendGrowsAndAutoSizeFollows) {
    auto tf = field(u"");
    tf->setAutoSize(TextFieldAutoSize::LEFT);
    tf->appendText(u"first\n");
    double h1 = tf->height();
    tf->appendText(u"second\n");
    EXPECT_GT(tf->height(), h1);
    EXPECT_EQ(tf->text(), u"first\nsecond\n");
    // The box is the text plus 4 pixels in each direction.
    EXPECT_NEAR(tf->width(), tf->textWidth() + 4, 0.01);
    EXPECT_NEAR(tf->height(), tf->textHeight() + 4, 0.01);

    auto right = field(u"x");
    right->setX(100);
    right->setWidth(50);
    // The edge is 100 + 50 = 150. When the box shrinks to fit the text, x has to move right by the
    // same amount: a width of 12 would put x at 138.
    right->setAutoSize(TextFieldAutoSize::RIGHT);  // keeps its right edge at 150
    EXPECT_NEAR(right->x() + right->width(), 150, 0.01);
}

TEST_F(TextTest, WordWrapBreaksAtTheBoxWidth) {
    auto tf = field(u"one two three four five six seven eight nine ten");
    double oneLine = tf->textWidth();
    tf->setWordWrap(true);
    tf->setMultiline(true);
    tf->setWidth(80);
    EXPECT_GT(tf->numLines(), 2);
    // Lines may use the box less the 4 pixels of margin, 80 - 4 = 76; the extra 0.01 allows for
    // rounding.
    EXPECT_LE(tf->textWidth(), 76.01);
    EXPECT_LT(tf->textWidth(), oneLine);
    tf->setWidth(300);  // the box is not scaled: width sets the box
    EXPECT_DOUBLE_EQ(tf->scaleX(), 1);
    EXPECT_DOUBLE_EQ(tf->width(), 300);
}

TEST_F(TextTest, HtmlTextGivesPlainTextAndFormat) {
    auto tf = field(u"");
    // Tags vanish, br becomes a newline, and named and numeric entities are decoded: 20320 is the
    // code point of 你. The font colour becomes the field's text colour.
    tf->setHtmlText(u"<font color='#ff0000'>a &amp; b</font><br>c&#20320;");
    EXPECT_EQ(tf->text(), u"a & b\nc你");
    EXPECT_EQ(tf->textColor(), 0xFF0000u);
    // The way back: setText takes its input literally, so the < must come out escaped in htmlText.
    tf->setText(u"x<y");
    EXPECT_EQ(tf->htmlText(), u"x&lt;y");
}

TEST_F(TextTest, OnTheNullPlatformMeasuresZero) {
    NullPlatform none;  // installed until the end of the test
    // The field is made after the null platform is installed, so it is measured there: a width of
    // zero, and no failure.
    auto tf = field(u"Hello");
    EXPECT_EQ(tf->textWidth(), 0);
}

}  // namespace
}  // namespace rt::test
