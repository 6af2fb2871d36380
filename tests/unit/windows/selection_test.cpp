// AdvancedSelectModel: selection marks and notifications, clicks on locked items, tab raising, index
// limits, hover frames, field lookups and removal.
#include "pelmo/utils/AdvancedSelectModel.h"
#include "tests/unit/windows/windows_fixture.h"

using namespace pelmo;
using namespace pelmo::test;

namespace {

// Builds a 50 x 30 item with real pixels, so the stage's hit testing can find it. The tests read
// the frame as the item's look: 1 at rest, 2 selected, 3 hovered, 4 disabled. The default of four
// frames therefore covers each look, and a smaller count shows what happens when a look is
// missing.
std::shared_ptr<rt::MovieClip> clip(const rt::String& name, int frames = 4, double x = 0) {
    auto c = std::make_shared<rt::MovieClip>();
    c->setName(name);
    c->graphics().beginFill(0x44AA66);
    c->graphics().drawRect(0, 0, 50, 30);
    c->graphics().endFill();
    c->setTotalFrames(frames);
    c->setX(x);
    return c;
}

}  // namespace

class Selection : public WindowKit {
protected:
    std::shared_ptr<AdvancedSelectModel> sm = std::make_shared<AdvancedSelectModel>(false);
    // The x offsets leave 10 pixel gaps: A covers 0 to 50, B 60 to 110, C 120 to 170. Pointer
    // positions in the tests rely on this, so x = 70 is over B and x = 130 over C.
    std::shared_ptr<rt::MovieClip> a = clip(u"A", 4, 0), b = clip(u"B", 4, 60), c = clip(u"C", 4, 120);
    std::vector<std::string> heard;

    // The base set-up runs first because it resets the kit's static state and puts root on the
    // stage. The clips are on screen afterwards but not yet in the model; each test pushes the
    // ones it needs.
    void SetUp() override {
        WindowKit::SetUp();
        for (auto& item : {a, b, c}) root->addChild(item);
        // Records what the model itself dispatches, in order, so a test can check both that an
        // event was passed on and when. The listeners belong to this instance of sm; a test that
        // replaces it records nothing from the new one.
        for (const char16_t* type :
             {rt::Event::CHANGE, rt::MouseEvent::CLICK, rt::MouseEvent::MOUSE_DOWN, rt::MouseEvent::MOUSE_UP,
              rt::TouchEvent::TOUCH_TAP, rt::TouchEvent::TOUCH_BEGIN})
            sm->on(type, [this](rt::Event& e) { heard.push_back(rt::toUtf8(e.type())); });
    }
    std::vector<int> frames() const { return {a->currentFrame(), b->currentFrame(), c->currentFrame()}; }
};

TEST_F(Selection, AddedClipsStopOnTheirFirstFrame) {
    // Starts A playing from frame 3, so that stopping on frame 1 must come from push and not from
    // the clip's initial state.
    a->gotoAndPlay(3);
    sm->push(a, b, c);
    EXPECT_EQ(a->currentFrame(), 1);
    EXPECT_FALSE(a->isPlaying());
    EXPECT_EQ(sm->selectIndex(), -1);
    EXPECT_EQ(sm->getSelect(), nullptr);
}

TEST_F(Selection, ClickSelectsNotifiesThenPassesTheClickOn) {
    sm->push(a, b, c);
    click(*b);
    EXPECT_EQ(sm->getSelect(), b);
    EXPECT_EQ(frames(), (std::vector<int>{1, 2, 1}));
    // The change comes before the click, so a click listener on the model already sees the new
    // selection.
    EXPECT_EQ(heard, (std::vector<std::string>{"mouseDown", "mouseUp", "change", "click"}));
    heard.clear();
    click(*b);  // already selected: no change, the click still passes
    EXPECT_EQ(heard, (std::vector<std::string>{"mouseDown", "mouseUp", "click"}));
    click(*a);
    EXPECT_EQ(frames(), (std::vector<int>{2, 1, 1}));
}

struct LockCase {
    const char* what;
    bool lockModel;
    bool lockB;
};

class Locks : public Selection, public ::testing::WithParamInterface<LockCase> {};

TEST_P(Locks, ClickOnALockedItemChangesNothingAndIsNotPassedOn) {
    const auto& lc = GetParam();
    sm->push(a, b, c);
    // A is selected before locking, because the model must hold a selection that a click on B
    // could wrongly replace. The view setter does this without a change event.
    sm->setSelectIndexView(0);
    if (lc.lockModel) sm->lock();
    if (lc.lockB) sm->lockItem(b);
    heard.clear();
    // Dispatched straight to the item: a locked item's grey look also gates pointer clicks.
    rt::MouseEvent e(rt::MouseEvent::CLICK);
    b->dispatchEvent(e);
    EXPECT_EQ(sm->getSelect(), a) << lc.what;
    EXPECT_TRUE(std::find(heard.begin(), heard.end(), "click") == heard.end()) << lc.what;
    EXPECT_TRUE(std::find(heard.begin(), heard.end(), "change") == heard.end()) << lc.what;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Locks,
                         ::testing::Values(LockCase{"model locked", true, false},
                                           LockCase{"item locked", false, true},
                                           LockCase{"both", true, true}));

TEST_F(Selection, LockAndUnlockItems) {
    sm->push(a, b, c);
    sm->lockItem(b, c);
    // Locking B a second time adds no duplicate, so the list still holds two items.
    sm->lockItem(b);
    EXPECT_EQ(sm->lockItems().size(), 2u);
    EXPECT_FALSE(b->filters().empty());  // greyed
    sm->unLockItem(b);
    EXPECT_EQ(sm->lockItems(), std::vector<rt::DisplayObjectPtr>{c});
    EXPECT_TRUE(b->filters().empty());
    // A pointer click works here because unlocking removed the grey filter. Locking single items
    // also leaves the model's own lock off, as the last check shows.
    click(*b);
    EXPECT_EQ(sm->getSelect(), b);
    EXPECT_TRUE(sm->inLock() == false);
}

TEST_F(Selection, TabModeRaisesTheClickedItemKeepingTheOthersOrder) {
    // Each filler goes in at index 0 and pushes the clips up by one, from 0, 1, 2 to 8, 9, 10. The
    // model must then reuse the indices the items occupy rather than count from zero.
    for (int i = 0; i < 8; ++i) root->addChildAt(box(1, 1, u"filler"), 0);  // A, B, C at 8, 9, 10
    sm = std::make_shared<AdvancedSelectModel>(true);
    sm->push(a, b, c);
    EXPECT_FALSE(a->mouseChildren());
    EXPECT_TRUE(a->buttonMode());
    click(*a);
    EXPECT_EQ(root->getChildIndex(*b), 8);
    EXPECT_EQ(root->getChildIndex(*c), 9);
    EXPECT_EQ(root->getChildIndex(*a), 10);
    // Before this click the order is B, C, A. Keeping it would give B 8 and A 9; list order gives
    // A 8 and B 9, with the clicked C on top.
    click(*c);  // the others take the lower indices in list order, not in their current order
    EXPECT_EQ(root->getChildIndex(*a), 8);
    EXPECT_EQ(root->getChildIndex(*b), 9);
    EXPECT_EQ(root->getChildIndex(*c), 10);
}

struct IndexCase {
    int start;  // selected index before (-1: none)
    int write;
    int after;
    int changes;
};

class SelectIndex : public Selection, public ::testing::WithParamInterface<IndexCase> {};

// With three items the valid writes are 0 to 2, plus -1 for none. Writing 3, 5 or -2 keeps the old
// index, and writing the current index is no change. Unselecting through -1 clears the mark
// without an event, unlike setSelect(nullptr), which notifies.
TEST_P(SelectIndex, WritesWithinLimitsAndUnselectsSilently) {
    const auto& ic = GetParam();
    sm->push(a, b, c);
    sm->setSelectIndexView(ic.start);
    heard.clear();
    sm->setSelectIndex(ic.write);
    EXPECT_EQ(sm->selectIndex(), ic.after);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "change"), ic.changes);
    if (ic.after == -1) {
        EXPECT_EQ(frames(), (std::vector<int>{1, 1, 1}));
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, SelectIndex,
                         ::testing::Values(IndexCase{-1, 1, 1, 1}, IndexCase{0, 2, 2, 1},
                                           IndexCase{1, 1, 1, 0}, IndexCase{1, 5, 1, 0},
                                           IndexCase{1, 3, 1, 0}, IndexCase{1, -2, 1, 0},
                                           IndexCase{1, -1, -1, 0}, IndexCase{-1, -1, -1, 0}));

TEST_F(Selection, SelectIndexViewAndNothingSelectedNotices) {
    sm->push(a, b, c);
    sm->setSelectIndexView(2);
    EXPECT_EQ(sm->getSelect(), c);
    EXPECT_TRUE(heard.empty());
    sm->setSelect(nullptr);  // unmarks and notifies once
    EXPECT_EQ(sm->getSelect(), nullptr);
    EXPECT_EQ(heard, std::vector<std::string>{"change"});
    EXPECT_EQ(c->currentFrame(), 1);
    // Nothing is selected any more, so a second null is not a change and the count stays at one.
    sm->setSelect(nullptr);
    EXPECT_EQ(heard.size(), 1u);
    sm->selectFirst();
    EXPECT_EQ(sm->getSelect(), a);
}

TEST_F(Selection, TabObjectSelectsTheFirst) {
    sm->tabObject({a, b});
    EXPECT_EQ(sm->getSelect(), a);
    EXPECT_EQ(heard, std::vector<std::string>{"change"});
    // Selecting the first of an empty list must leave the selection null instead of reading index
    // 0.
    AdvancedSelectModel empty;
    empty.selectFirst();
    EXPECT_EQ(empty.getSelect(), nullptr);
}

TEST_F(Selection, SelectionDisplayOffShowsFrameThreeAndHoverFollowsFrames) {
    sm->push(a, b, c);
    // With the selection display off, a selected item is shown on frame 3 instead of 2, the same
    // frame hovering uses. That is why moving the pointer out of A later resets its look but not
    // the selection.
    sm->setSelectDisplay(false);
    sm->setSelectIndex(0);
    EXPECT_EQ(a->currentFrame(), 3);
    auto& stage = sim.stage();
    stage.pointerMove(70, 10);  // over B
    EXPECT_EQ(b->currentFrame(), 3);
    stage.pointerMove(10, 10);  // out of B, over A (selected, at 3: stays)
    EXPECT_EQ(b->currentFrame(), 1);
    EXPECT_EQ(a->currentFrame(), 3);
    stage.pointerMove(130, 10);  // out of A: shows 1 although it stays selected
    EXPECT_EQ(a->currentFrame(), 1);
    EXPECT_EQ(sm->getSelect(), a);
}

TEST_F(Selection, HoverIgnoresLockedAndShortItems) {
    // With two frames there is no frame 3 to show, so hovering must leave this clip on frame 1.
    auto two = clip(u"two", 2, 200);
    root->addChild(two);
    sm->push(a, b, two);
    sm->lockItem(b);
    auto& stage = sim.stage();
    stage.pointerMove(70, 10);
    EXPECT_EQ(b->currentFrame(), 1);
    stage.pointerMove(210, 10);
    EXPECT_EQ(two->currentFrame(), 1);
    sm->lock();
    stage.pointerMove(10, 10);
    EXPECT_EQ(a->currentFrame(), 1);
    sm->unLock();
    // The pointer already rests on A from the move made under the lock. It has to leave for B and
    // return before A gets a new mouse over.
    stage.pointerMove(70, 10);
    stage.pointerMove(10, 10);
    EXPECT_EQ(a->currentFrame(), 3);
}

TEST_F(Selection, SelectFieldIsUsedInsteadOfFrames) {
    auto item = box(50, 30, u"S");
    // The item is a plain sprite without frames; the model marks it by writing true or false to
    // this property.
    item->setProperty(u"select", false);
    root->addChild(item);
    sm->push(a, item);
    sm->setSelect(item);
    EXPECT_TRUE(item->getProperty(u"select").asBool());
    sm->setSelect(a);
    EXPECT_FALSE(item->getProperty(u"select").asBool());
}

TEST_F(Selection, TouchDevicesTapAndPress) {
    // Switched on before push, so the items join the model with the stage already in touch mode.
    // Tapping then follows the mouse order: press, change, tap.
    sim.stage().setTouchEvents(true);
    sm->push(a, b);
    click(*b);
    EXPECT_EQ(sm->getSelect(), b);
    EXPECT_EQ(heard, (std::vector<std::string>{"touchBegin", "change", "touchTap"}));
    // Mouse clicks are not wired on a touch device.
    heard.clear();
    rt::MouseEvent e(rt::MouseEvent::CLICK);
    a->dispatchEvent(e);
    EXPECT_TRUE(heard.empty());
}

TEST_F(Selection, FieldLookupsAreLoose) {
    // One id is a number and the other a string, and each is looked up with the opposite type: "7"
    // finds 7, and 8 finds "8". C comes first in the list, so the search must also get past an
    // item without data.
    a->setProperty(u"data", rt::Value::record({{u"id", 7}}));
    b->setProperty(u"data", rt::Value::record({{u"id", u"8"}}));
    sm->push(c, a, b);  // c has no data
    EXPECT_EQ(sm->getByField(u"id", u"7"), a);
    EXPECT_EQ(sm->getByField(u"id", 8), b);
    EXPECT_EQ(sm->getByField(u"id", 9), nullptr);
    sm->setSelect(b);
    EXPECT_EQ(sm->getSelectData().get(u"id").toString(), u"8");
    // C still gets an entry although it has no data, so the result has one entry for each of the
    // three items.
    EXPECT_EQ(sm->getDatas().asList().size(), 3u);
    sm->removeByField(u"id", 7);
    EXPECT_EQ(sm->getArr(), (std::vector<rt::DisplayObjectPtr>{c, b}));
    EXPECT_FALSE(a->parent());
}

// The removal calls differ in what they undo. removeAdd and removeInit take items out of the list
// but leave them on screen, remove takes an item off its parent but keeps it listed, and destroy
// does both and clears the selection.
TEST_F(Selection, RemovalUnwiresTheItems) {
    sm->push(a, b, c);
    auto d = clip(u"D", 4, 180);
    root->addChild(d);
    sm->add(d);
    sm->removeAdd();
    EXPECT_TRUE(sm->getArr().empty());
    for (auto& item : {a, b, c, d}) {
        EXPECT_TRUE(item->parent()) << rt::toUtf8(item->name());
        for (const char16_t* type :
             {rt::MouseEvent::CLICK, rt::MouseEvent::MOUSE_OVER, rt::MouseEvent::MOUSE_OUT,
              rt::MouseEvent::MOUSE_DOWN, rt::MouseEvent::MOUSE_UP})
            EXPECT_FALSE(item->hasEventListener(type)) << rt::toUtf8(item->name());
    }

    sm->push(a, b);
    sm->removeInit(a);
    EXPECT_EQ(sm->getArr(), std::vector<rt::DisplayObjectPtr>{b});
    EXPECT_TRUE(a->parent());
    sm->remove(b);  // off its parent, still in the list
    EXPECT_FALSE(b->parent());
    EXPECT_EQ(sm->getArr().size(), 1u);
    sm->push(c);
    sm->setSelect(c);
    // B is still listed but already has no parent, so destroy must cope with a detached item as
    // well as with C.
    sm->destroy();
    EXPECT_TRUE(sm->getArr().empty());
    EXPECT_FALSE(c->parent());
    EXPECT_EQ(sm->getSelect(), nullptr);
}

TEST_F(Selection, EnabledLookAndRedrawAndEvents) {
    sm->push(a, b);
    sm->setMCvisible(1, false);
    EXPECT_EQ(b->currentFrame(), 4);
    EXPECT_FALSE(b->mouseEnabled());
    sm->setMCvisible(1, true);
    // Enabling puts the clip on frame 2 by itself; no item has been selected in this test.
    EXPECT_EQ(b->currentFrame(), 2);
    EXPECT_TRUE(b->mouseChildren());
    sm->setMCvisible(7, true);  // out of range: nothing

    int doubles = 0, hovers = 0;
    // Kept in a variable because removal needs the same listener that was added.
    auto dbl = rt::listener([&](rt::Event&) { ++doubles; });
    sm->addDoubleClick(dbl);
    EXPECT_TRUE(a->doubleClickEnabled());
    sm->removeDoubleClick(dbl);
    EXPECT_FALSE(a->hasEventListener(rt::MouseEvent::DOUBLE_CLICK));
    auto hover = rt::listener([&](rt::Event&) { ++hovers; });
    sm->addEvent(rt::MouseEvent::ROLL_OVER, hover);
    rt::MouseEvent over(rt::MouseEvent::ROLL_OVER, false);
    a->dispatchEvent(over);
    sm->removeEvent(rt::MouseEvent::ROLL_OVER, hover);
    // The second dispatch comes after the removal, so the counter must stay at one.
    a->dispatchEvent(over);
    EXPECT_EQ(hovers, 1);
    EXPECT_EQ(doubles, 0);

    int seen = 0;
    sm->eachs([&](const rt::DisplayObjectPtr&, int i, const std::vector<rt::DisplayObjectPtr>& list) {
        // Adds index and list size for each item: (0 + 2) + (1 + 2) = 5, which checks that both
        // arguments are passed correctly.
        seen += i + int(list.size());
    });
    EXPECT_EQ(seen, 0 + 2 + 1 + 2);
    sm->map([&](const rt::DisplayObjectPtr& item) { item->setAlpha(0.5); });
    EXPECT_DOUBLE_EQ(b->alpha(), 0.5);
}
