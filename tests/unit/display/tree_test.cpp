// The display tree: bounds under transforms, child management and the tree notices.
#include <functional>

#include "tests/unit/display/display_fixture.h"

namespace rt::test {
namespace {

// Builds small display objects in memory and checks their geometry and tree behaviour against
// values worked out by hand. The bounds table puts each object on the stage, compares its
// rectangles there and takes it off again before the next row. The tree tests drive containers
// directly: child order and its errors, moves between parents, notices on joining and leaving the
// stage, the revision counter and dynamic fields. Listeners append to local logs, which the longer
// test clears between steps so that each comparison covers one action.
struct BoundsCase {
    const char* what;
    std::function<DisplayObjectPtr()> build;  // added to the stage; bounds read on the returned object
    Rect bounds;                              // getBounds(stage)
    Rect rect;                                // getRect(stage)
};

void expectRect(const Rect& got, const Rect& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 0.01) << what;
    EXPECT_NEAR(got.y, want.y, 0.01) << what;
    EXPECT_NEAR(got.width, want.width, 0.01) << what;
    EXPECT_NEAR(got.height, want.height, 0.01) << what;
}

class BoundsTest : public DisplayTest {};

TEST_F(BoundsTest, UnderTransforms) {
    std::vector<BoundsCase> cases = {
        {"plain rect", [] { return box(5, 5, 10, 20); }, {5, 5, 10, 20}, {5, 5, 10, 20}},
        {"child of a 2x container",
         [] {
             auto c = std::make_shared<Sprite>();
             c->setScaleX(2);
             c->setScaleY(2);
             // The child spans 10 to 20 on both axes; doubled, it spans 20 to 40, so position and
             // size both come out as 20.
             c->addChild(box(10, 10, 10, 10));
             return c;
         },
         {20, 20, 20, 20},
         {20, 20, 20, 20}},
        {"rotated 90",
         [] {
             auto b = box(0, 0, 10, 20);
             // A quarter turn sends (x, y) to (-y, x). The far corner (10, 20) lands on (-20, 10),
             // so the box reaches to the left of its origin and width and height change places.
             b->setRotation(90);
             return b;
         },
         {-20, 0, 20, 10},
         {-20, 0, 20, 10}},
        {"rotated 45 square",
         [] {
             auto b = box(0, 0, 10, 10);
             // The corner (10, 0) goes to (7.071, 7.071), (0, 10) to (-7.071, 7.071) and (10, 10)
             // to (0, 14.142); the bounds enclose all of them.
             b->setRotation(45);
             return b;
         },
         {-7.071, 0, 14.142, 14.142},
         {-7.071, 0, 14.142, 14.142}},
        {"mirrored",
         [] {
             auto b = box(0, 0, 10, 10);
             // The span 0 to 10 becomes -10 to 0. The width stays positive although the scale is
             // negative.
             b->setScaleX(-1);
             return b;
         },
         {-10, 0, 10, 10},
         {-10, 0, 10, 10}},
        {"stroked rect",
         [] {
             auto s = std::make_shared<Shape>();
             s->graphics().lineStyle(4, 0);
             s->graphics().drawRect(0, 0, 10, 10);
             return s;
         },
         {-2, -2, 14, 14},
         {0, 0, 10, 10}},
        {"circle",
         [] {
             auto s = std::make_shared<Shape>();
             s->graphics().beginFill(0);
             s->graphics().drawCircle(0, 0, 10);
             return s;
         },
         {-10, -10, 20, 20},
         {-10, -10, 20, 20}},
        {"scroll rect window",
         [] {
             auto c = std::make_shared<Sprite>();
             c->setX(50);
             c->addChild(box(0, 0, 100, 100));
             // The window's corner (5, 5) is drawn at the container's own origin, so the bounds
             // start at x 50, not 55, and take the window's size instead of the content's 100.
             c->setScrollRect(Rect{5, 5, 10, 10});
             return c;
         },
         {50, 0, 10, 10},
         {50, 0, 10, 10}},
        {"nested offsets",
         [] {
             auto outer = box(0, 0, 1, 1);
             outer->setX(100);
             auto inner = std::make_shared<Sprite>();
             inner->setY(50);
             inner->setScaleY(0.5);
             // This child spans y 20 to 60, which halves to 10 to 30 and moves down by 50 to end
             // at 80. Joined with outer's own 1 by 1 box at y 0, the height is 80.
             inner->addChild(box(0, 20, 10, 40));
             outer->addChild(inner);
             return outer;
         },
         {100, 0, 10, 80},
         {100, 0, 10, 80}},
        {"empty sprite", [] { return std::make_shared<Sprite>(); }, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        auto o = c.build();
        stage().addChild(o);
        expectRect(o->getBounds(&stage()), c.bounds, c.what);
        expectRect(o->getRect(&stage()), c.rect, c.what);
        // Width and height are measured in the parent's space with the stroke included. The parent
        // here is the stage, so they must equal getBounds: 14 for the stroked row, not 10.
        EXPECT_NEAR(o->width(), c.bounds.width, 0.01) << c.what;
        EXPECT_NEAR(o->height(), c.bounds.height, 0.01) << c.what;
        stage().removeChild(*o);
    }
}

// A size is set by changing the scale: 100 / 50 gives 2 and 5 / 20 gives 0.25. An object of width
// 0 offers no ratio, so its scale stays at 1.
TEST_F(BoundsTest, SettingWidthAndHeightScales) {
    auto b = box(0, 0, 50, 20);
    b->setWidth(100);
    b->setHeight(5);
    EXPECT_DOUBLE_EQ(b->scaleX(), 2);
    EXPECT_DOUBLE_EQ(b->scaleY(), 0.25);
    EXPECT_DOUBLE_EQ(b->width(), 100);

    auto empty = std::make_shared<Sprite>();
    empty->setWidth(30);  // nothing to scale
    EXPECT_DOUBLE_EQ(empty->scaleX(), 1);
    EXPECT_DOUBLE_EQ(empty->width(), 0);
}

TEST_F(BoundsTest, LocalGlobalRoundTripAndMatrix) {
    auto c = std::make_shared<Sprite>();
    c->setX(10);
    c->setY(20);
    c->setRotation(30);
    c->setScaleX(2);
    auto child = c->addChild(std::make_shared<Sprite>());
    child->setX(5);
    stage().addChild(c);
    // The point passes through both parents: (3, 4) is (8, 4) in c, (16, 4) after the scale, and
    // about (21.86, 31.46) after the rotation and offset. Only the way back is compared, so this
    // checks that the two conversions undo each other.
    Point g = child->localToGlobal({3, 4});
    Point back = child->globalToLocal(g);
    EXPECT_NEAR(back.x, 3, 1e-9);
    EXPECT_NEAR(back.y, 4, 1e-9);

    Matrix m = c->matrix();
    auto d = std::make_shared<Sprite>();
    // The new sprite gets nothing but the matrix, so rotation and both scales must be recovered
    // from its entries.
    d->setMatrix(m);
    EXPECT_NEAR(d->rotation(), 30, 1e-9);
    EXPECT_NEAR(d->scaleX(), 2, 1e-9);
    EXPECT_NEAR(d->scaleY(), 1, 1e-9);
    // Angles are read back in the half-turn range around zero: 270 is the same direction as 270 -
    // 360 = -90.
    d->setRotation(270);
    EXPECT_NEAR(d->rotation(), -90, 1e-9);
}

class TreeTest : public DisplayTest {};

TEST_F(TreeTest, ChildOrderAndLookups) {
    auto c = std::make_shared<Sprite>();
    auto a = c->addChild(box(0, 0, 1, 1, 0, u"a"));
    auto b = c->addChild(box(0, 0, 1, 1, 0, u"b"));
    // Inserting at 0 gives the order d, a, b. It becomes a, b, d after setChildIndex, d, b, a
    // after the swap, and b, a, d once d is added again.
    auto d = c->addChildAt(box(0, 0, 1, 1, 0, u"d"), 0);
    EXPECT_EQ(c->numChildren(), 3);
    EXPECT_EQ(c->getChildAt(0), d);
    EXPECT_EQ(c->getChildByName(u"b"), b);
    EXPECT_EQ(c->getChildByName(u"zz"), nullptr);
    EXPECT_EQ(c->getChildIndex(*a), 1);
    c->setChildIndex(*d, 2);
    EXPECT_EQ(c->getChildAt(2), d);
    c->swapChildren(*a, *d);
    EXPECT_EQ(c->getChildAt(0), d);
    EXPECT_EQ(c->getChildAt(2), a);
    c->addChild(d);  // re-adding moves to the top
    EXPECT_EQ(c->getChildAt(2), d);
    EXPECT_TRUE(c->contains(c.get()));
    EXPECT_TRUE(c->contains(a.get()));

    // Three children have indexes 0 to 2. Insertion could also use 3, which appends, but 5 is past
    // the end.
    EXPECT_THROW(c->getChildAt(3), RangeError);
    EXPECT_THROW(c->addChildAt(box(0, 0, 1, 1), 5), RangeError);
    // A container inside itself, directly or through a descendant, would turn the tree into a
    // loop, and a walk up or down it would not end. Both forms are refused.
    EXPECT_THROW(c->addChild(c), ArgumentError);
    auto inner = a->addChild(std::make_shared<Sprite>());
    EXPECT_THROW(inner->addChild(c), ArgumentError);  // an ancestor
    auto stranger = box(0, 0, 1, 1);
    EXPECT_THROW(c->removeChild(*stranger), ArgumentError);
}

TEST_F(TreeTest, AddingElsewhereMovesTheChild) {
    auto p1 = std::make_shared<Sprite>(), p2 = std::make_shared<Sprite>();
    auto child = p1->addChild(box(0, 0, 1, 1));
    // An object has one parent at a time, so the call also takes the child out of p1.
    p2->addChild(child);
    EXPECT_EQ(p1->numChildren(), 0);
    EXPECT_EQ(child->parent(), p2.get());
}

TEST_F(TreeTest, StageNoticesReachTheWholeSubtree) {
    std::vector<std::string> log;
    auto branch = std::make_shared<Sprite>();
    branch->setName(u"branch");
    auto leaf = branch->addChild(std::make_shared<Sprite>());
    leaf->setName(u"leaf");
    auto deep = leaf->addChild(std::make_shared<Shape>());
    deep->setName(u"deep");
    for (DisplayObject* o :
         {(DisplayObject*)branch.get(), (DisplayObject*)leaf.get(), (DisplayObject*)deep.get()}) {
        std::string n = toUtf8(o->name());
        for (const char16_t* t :
             {Event::ADDED, Event::ADDED_TO_STAGE, Event::REMOVED, Event::REMOVED_FROM_STAGE})
            o->on(t, [&log, n, o](Event& e) {
                // An added notice bubbles, so branch's listener could also hear of something added
                // below it. Comparing the target keeps only the notices about the object itself.
                if (e.target() == o) log.push_back(toUtf8(e.type()) + ":" + n);
            });
    }
    auto holder = std::make_shared<Sprite>();
    holder->addChild(branch);  // off stage: only "added"
    EXPECT_EQ(log, (std::vector<std::string>{"added:branch"}));
    log.clear();

    stage().addChild(holder);  // holder joins; its subtree hears addedToStage
    // The stage notice goes to each object in turn, parent before child, and the comparison fixes
    // that order. The holder has no listener, so it leaves no entry, and its own added notice does
    // not travel down to branch.
    EXPECT_EQ(log,
              (std::vector<std::string>{"addedToStage:branch", "addedToStage:leaf", "addedToStage:deep"}));
    EXPECT_EQ(deep->stage(), &stage());
    EXPECT_EQ(deep->root(), holder.get());
    log.clear();

    bool stillChildDuringRemoved = false;
    // The notice must come before the parent link is cut, so that a listener can still reach the
    // container it is leaving. The flag is taken inside the listener because the link is gone once
    // removeChild returns.
    branch->on(Event::REMOVED_FROM_STAGE,
               [&](Event&) { stillChildDuringRemoved = branch->parent() == holder.get(); });
    holder->removeChild(*branch);
    EXPECT_EQ(log, (std::vector<std::string>{"removed:branch", "removedFromStage:branch",
                                             "removedFromStage:leaf", "removedFromStage:deep"}));
    EXPECT_TRUE(stillChildDuringRemoved);
    // The shape still hangs under leaf and branch, but without a stage above them it has neither
    // stage nor root.
    EXPECT_EQ(deep->stage(), nullptr);
    EXPECT_EQ(deep->root(), nullptr);
}

TEST_F(TreeTest, AddedBubblesToContainers) {
    auto holder = std::make_shared<Sprite>();
    std::vector<std::string> seen;
    // The listener sits on the container while the target is the new child, which is why the log
    // shows "x" and not the holder's name.
    holder->on(Event::ADDED,
               [&](Event& e) { seen.push_back(toUtf8(static_cast<DisplayObject*>(e.target())->name())); });
    holder->addChild(box(0, 0, 1, 1, 0, u"x"));
    EXPECT_EQ(seen, std::vector<std::string>{"x"});
}

// The revision is a static counter shared by all display objects. Only inequality is checked, so
// one change may move it by more than one step; it is read again before the second change to test
// that one separately.
TEST_F(TreeTest, RevisionMovesOnVisualChanges) {
    auto b = box(0, 0, 1, 1);
    auto r0 = DisplayObject::revision();
    b->setX(3);
    EXPECT_NE(DisplayObject::revision(), r0);
    auto r1 = DisplayObject::revision();
    stage().addChild(b);
    EXPECT_NE(DisplayObject::revision(), r1);
}

TEST_F(TreeTest, DynamicFields) {
    auto s = std::make_shared<MovieClip>();
    // A field that was never set reads as undefined instead of throwing.
    EXPECT_TRUE(s->getProperty(u"select").isUndefined());
    s->setProperty(u"select", true);
    EXPECT_TRUE(s->hasProperty(u"select"));
    EXPECT_TRUE(s->getProperty(u"select").asBool());
}

}  // namespace
}  // namespace rt::test
