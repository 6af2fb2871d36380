// The on-screen debug panel: text growth and clearing, its width, staying on top, double-click copy.
#include <gtest/gtest.h>

#include "pelmo/lib/util/DebugTraceTextField.h"
#include "pelmo/managers/GameManager.h"
#include "platform/sim/sim_platform.h"
#include "runtime/display/sprite.h"
#include "tests/support/holders.h"

using namespace pelmo;

// The panel is one shared object that outlives each test, and the fixture just refers to it. The
// services are reset before and after, so text from an earlier test does not carry over.
struct Panel : ::testing::Test {
    rt::sim::SimPlatform sim;
    DebugTraceTextField& panel = DebugTraceTextField::instance;
    void SetUp() override { pelmo::test::resetServices(); }
    void TearDown() override { pelmo::test::resetServices(); }
};

TEST_F(Panel, AppendsLinesAndClearFitsTheNewText) {
    // The text field does not exist until the first show().
    EXPECT_FALSE(panel.outputtext());
    panel.show(rt::Value(u"first"));
    panel.show(rt::Value(u"second"));
    auto t = panel.outputtext();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text(), u"first\nsecond\n");
    EXPECT_DOUBLE_EQ(t->height(), t->textHeight() + 5);
    double twoLines = t->height();

    // True replaces the text instead of adding to it and puts no line break after it. The next
    // show() therefore continues on the same line, which gives "onlynull".
    panel.show(rt::Value(u"only"), true);
    EXPECT_EQ(t->text(), u"only");
    EXPECT_DOUBLE_EQ(t->height(), t->textHeight() + 5);
    EXPECT_LT(t->height(), twoLines);
    panel.show(rt::Value(nullptr));
    EXPECT_EQ(t->text(), u"onlynull\n");
}

TEST_F(Panel, SitsOnTheSurfaceTopLeftWithAnOpaqueWhiteBackground) {
    panel.show(rt::Value(u"x"));
    auto t = panel.outputtext();
    EXPECT_EQ(t->parent(), &sim.stage());
    EXPECT_EQ(t->x(), 0);
    EXPECT_EQ(t->y(), 0);
    EXPECT_TRUE(t->background());
    EXPECT_EQ(t->backgroundColor(), 0xFFFFFFu);
    EXPECT_TRUE(t->multiline());
    EXPECT_FALSE(t->wordWrap());
    EXPECT_DOUBLE_EQ(t->width(), 500);
}

TEST_F(Panel, TakesTheDesignWidthWhenItIsUnder500) {
    GameManager::uiConWidth = 320;
    panel.show(rt::Value(u"x"));
    // The width is the smaller of 500 and the design width, so 320 here and 500 above.
    EXPECT_DOUBLE_EQ(panel.outputtext()->width(), 320);
}

TEST_F(Panel, ComesBackOnTopFromTheNextFrame) {
    panel.show(rt::Value(u"x"));
    auto later = std::make_shared<rt::Sprite>();
    sim.stage().addChild(later);
    EXPECT_EQ(sim.stage().getChildAt(sim.stage().numChildren() - 1), later);
    // 20 ms is longer than one frame, so the panel has had one frame to move back above the newer
    // sprite.
    sim.clock().advance(20);
    EXPECT_EQ(sim.stage().getChildAt(sim.stage().numChildren() - 1), panel.outputtext());
}

TEST_F(Panel, DoubleClickCopiesTheWholeText) {
    panel.show(rt::Value(u"line one"));
    panel.show(rt::Value(u"行二"));
    auto b = panel.outputtext()->getBounds(&sim.stage());
    double x = b.x + 5, y = b.y + 5;
    // Two presses at the same point, 50 ms apart, count as a double click.
    for (int i = 0; i < 2; ++i) {
        sim.stage().pointerDown(x, y);
        sim.stage().pointerUp(x, y);
        sim.clock().advance(50);
    }
    EXPECT_EQ(sim.clipboardText(), u"line one\n行二\n");
}
