// A web view stands in the tree at one display object: what is drawn after it lies above the page, in
// drawing order (later children above earlier ones, a child above its parent), on screen and for presses.
#include "runtime/display/stacking.h"

#include "platform/render/renderer.h"
#include "tests/unit/display/display_fixture.h"

namespace rt::test {
namespace {

// stage
//   root (its own grey square, 0..300)
//     under  (red, 0..100)
//     page   (the stand-in: invisible, as a page's is while the page itself is shown)
//     group
//       over (blue, 50..100)
//     hidden (invisible, green, 0..300)
//   top    (yellow, 200..250)
class Stacking : public DisplayTest {
protected:
    std::shared_ptr<Sprite> root = box(0, 0, 300, 300, 0x808080, u"root");
    std::shared_ptr<Sprite> under = box(0, 0, 100, 100, 0xFF0000, u"under");
    std::shared_ptr<Sprite> page = std::make_shared<Sprite>();
    std::shared_ptr<Sprite> group = std::make_shared<Sprite>();
    std::shared_ptr<Sprite> over = box(50, 50, 50, 50, 0x0000FF, u"over");
    std::shared_ptr<Sprite> hidden = box(0, 0, 300, 300, 0x00FF00, u"hidden");
    std::shared_ptr<Sprite> top = box(200, 200, 50, 50, 0xFFFF00, u"top");

    Stacking() {
        page->setName(u"page");
        page->setVisible(false);
        group->setName(u"group");
        hidden->setVisible(false);
        stage().addChild(root);
        root->addChild(under);
        root->addChild(page);
        root->addChild(group);
        group->addChild(over);
        root->addChild(hidden);
        stage().addChild(top);
    }
};

TEST_F(Stacking, DrawingOrder) {
    struct Case {
        const DisplayObject* a;
        const DisplayObject* b;
        bool after;
    };
    const Case cases[] = {
        {over.get(), page.get(), true},    // a later sibling's child
        {group.get(), page.get(), true},   //
        {under.get(), page.get(), false},  // an earlier sibling
        {root.get(), page.get(), false},   // the parent is drawn before its children
        {page.get(), root.get(), true},    // and a child after its parent
        {top.get(), over.get(), true},     // a later branch of the stage
        {page.get(), page.get(), false},   // not after itself
        {hidden.get(), page.get(), true},  // order is not visibility
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toUtf8(c.a->name()) + " after " + toUtf8(c.b->name()));
        EXPECT_EQ(drawnAfter(*c.a, *c.b), c.after);
    }
    auto elsewhere = box(0, 0, 1, 1);
    EXPECT_FALSE(drawnAfter(*elsewhere, *page));
    EXPECT_FALSE(drawnAfter(*page, *elsewhere));
}

TEST_F(Stacking, WhatIsSeenAndPressedAboveTheStandIn) {
    EXPECT_TRUE(drawnAbove(*page));
    // Points of the stage: on blue (above), on red only (under), on grey only (the parent, under), on
    // yellow (above), on nothing.
    EXPECT_TRUE(drawnAboveAt(*page, {75, 75}));
    EXPECT_FALSE(drawnAboveAt(*page, {25, 25}));
    EXPECT_FALSE(drawnAboveAt(*page, {150, 150}));  // the invisible green square counts for nothing
    EXPECT_TRUE(drawnAboveAt(*page, {225, 225}));
    EXPECT_FALSE(drawnAboveAt(*page, {400, 400}));

    // An invisible ancestor hides what lies inside it; the topmost object has nothing above it.
    group->setVisible(false);
    EXPECT_FALSE(drawnAboveAt(*page, {75, 75}));
    EXPECT_TRUE(drawnAbove(*page));  // the yellow square
    top->setVisible(false);
    EXPECT_FALSE(drawnAbove(*page));
    EXPECT_FALSE(drawnAbove(*top));
}

TEST_F(Stacking, TheRendererDrawsEachSideOfTheStandIn) {
    stage().setColor(0xFFFFFF);
    auto below = render::renderStage(stage(), {page.get(), false});
    auto above = render::renderStage(stage(), {page.get(), true});
    auto whole = render::renderStage(stage());
    ASSERT_TRUE(below && above && whole);
    struct Case {
        int x, y;
        std::uint32_t below, above, whole;
    };
    const Case cases[] = {
        {25, 25, 0xFFFF0000, 0x00000000, 0xFFFF0000},    // red: under the page only
        {75, 75, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF},    // blue over red: above it
        {150, 150, 0xFF808080, 0x00000000, 0xFF808080},  // the parent's own square: under the page
        {225, 225, 0xFF808080, 0xFFFFFF00, 0xFFFFFF00},  // yellow, in another branch: above it
        {400, 400, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF},  // the stage colour belongs below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(below->getPixel32(c.x, c.y), c.below);
        EXPECT_EQ(above->getPixel32(c.x, c.y), c.above);
        EXPECT_EQ(whole->getPixel32(c.x, c.y), c.whole);
    }
}

}  // namespace
}  // namespace rt::test
