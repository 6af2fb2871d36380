// Enabling and disabling: the grey and dim looks, the click gate under real pointer input, twins,
// clip enabling and button texts.
#include "tests/unit/objects/objects_fixture.h"

namespace objects_test {
namespace {

// Checks how ObjectUtil disables and re-enables display objects: the ClickGate tests send pointer
// clicks at stage coordinates or look for the gate's listener, and the other tests read
// properties. A click test puts a node in a new layer, registers listeners with listen, switches
// the node and compares what clickAndHear returns. The listeners share the heard vector, which is
// cleared before each click. The node must be in its parent before listen is called, or no
// bubbling listener is registered.
struct ClickGate : ObjectsTest {
    std::vector<std::string> heard;

    // Listeners at the given priorities on the node, and one on its parent (bubbling).
    void listen(rt::DisplayObject& node, std::initializer_list<int> priorities) {
        // Each listener holds its own copy of p and records it as text, so the result shows which
        // priorities ran and in what order.
        for (int p : priorities)
            node.on(
                rt::MouseEvent::CLICK, [this, p](rt::Event&) { heard.push_back(std::to_string(p)); }, p);
        if (node.parent())
            node.parent()->on(rt::MouseEvent::CLICK, [this](rt::Event&) { heard.push_back("parent"); });
    }
    // Joins the labels of a single click with spaces in the order the listeners ran; an empty
    // string means that no listener was reached.
    std::string clickAndHear(double x, double y) {
        heard.clear();
        click(x, y);
        std::string out;
        for (auto& h : heard) out += (out.empty() ? "" : " ") + h;
        return out;
    }
    // No position is set on the new sprite, so the coordinates given to box can be clicked as
    // stage coordinates.
    std::shared_ptr<rt::Sprite> layer() { return stage().addChild(std::make_shared<rt::Sprite>()); }
};

TEST_F(ClickGate, DisabledSpriteSwallowsClicksUntilEnabledAgain) {
    auto holder = layer();
    auto btn = holder->addChild(box(100, 100, 50, 50));
    // The priorities are out of order on purpose: the answer "9998 0 -5 parent" then proves
    // sorting by priority, not by registration. 9998 sits one below the gate's 9999, so it is the
    // closest listener that the gate must still silence.
    listen(*btn, {0, 9998, -5});
    ASSERT_EQ(clickAndHear(125, 125), "9998 0 -5 parent");

    ObjectUtil::setBtnEffect(btn.get(), false);
    EXPECT_EQ(btn->filters(), rt::FilterList{ObjectUtil::grayLook()});
    EXPECT_EQ(clickAndHear(125, 125), "");
    EXPECT_EQ(clickAndHear(125, 125), "");  // the gate stays while the sprite is disabled

    ObjectUtil::setBtnEffect(btn.get(), true);
    EXPECT_TRUE(btn->filters().empty());
    EXPECT_EQ(clickAndHear(125, 125), "9998 0 -5 parent");

    // The extra true asks for the default button filters; without it, enabling leaves the filter
    // list empty, as checked above.
    ObjectUtil::setBtnEffect(btn.get(), true, true);
    EXPECT_EQ(btn->filters(), ObjectUtil::defaultBtnFilters());
}

TEST_F(ClickGate, OnlyAHigherPriorityThanTheGateRunsBeforeIt) {
    auto btn = layer()->addChild(box(0, 0, 40, 40));
    // Neither 0 nor "parent" is expected below, so the gate ends bubbling as well as the node's
    // own lower priorities.
    listen(*btn, {10000, 9999, 0});
    ObjectUtil::setBtnOnlyEnabled(btn.get(), false);
    // 9999 was added before the gate, so it runs first at equal priority; 10000 is above it.
    EXPECT_EQ(clickAndHear(20, 20), "10000 9999");
    EXPECT_TRUE(btn->filters().empty());  // the gate alone leaves the look alone
}

TEST_F(ClickGate, RegisteringTwiceLeavesOneGate) {
    auto btn = layer()->addChild(box(0, 0, 40, 40));
    listen(*btn, {0});
    ObjectUtil::setBtnOnlyEnabled(btn.get(), false);
    ObjectUtil::setBtnOnlyEnabled(btn.get(), false);
    // A third request to disable, through another method, which also replaces the untouched look
    // with the dim one.
    ObjectUtil::setBtnEffect2(btn.get(), false);
    EXPECT_EQ(btn->filters(), rt::FilterList{ObjectUtil::dimLook()});
    EXPECT_EQ(clickAndHear(20, 20), "");
    // A single enabling call has to undo all three requests. If gates had piled up, one would
    // remain and the click would stay silent.
    ObjectUtil::setBtnOnlyEnabled(btn.get(), true);
    EXPECT_EQ(clickAndHear(20, 20), "0 parent");
}

TEST_F(ClickGate, ButtonReEnabledByOtherMeansLetsItsNextClickThroughAndDropsTheGate) {
    auto up = box(0, 0, 60, 30);
    auto btn = layer()->addChild(std::make_shared<rt::SimpleButton>(up, box(0, 0, 60, 30)));
    // The button moves to (200, 300) and its state is 60 by 30, so the clicks at (230, 315) land
    // in its middle.
    btn->setX(200);
    btn->setY(300);
    listen(*btn, {0});

    ObjectUtil::setBtnEffect(btn.get(), false);
    EXPECT_FALSE(btn->enabled());
    EXPECT_EQ(clickAndHear(230, 315), "");

    // Puts the same gate on a second event type by hand, to show further down that it takes itself
    // off there too, although the click arrives as another event.
    btn->addEventListener(rt::TouchEvent::TOUCH_TAP, ObjectUtil::clickGate(), false, 9999);
    // Changing the flag directly leaves the gate registered, so the gate itself has to look at the
    // button's state when the next click comes.
    btn->setEnabled(true);  // not through ObjectUtil
    EXPECT_EQ(clickAndHear(230, 315), "0 parent");
    EXPECT_FALSE(btn->hasEventListener(rt::TouchEvent::TOUCH_TAP));
    btn->setEnabled(false);  // the gate is gone: the disabled button's clicks are no longer swallowed
    EXPECT_EQ(clickAndHear(230, 315), "0 parent");
}

TEST_F(ClickGate, ButtonThatTakesNoPointerInputGetsNoGate) {
    auto btn = layer()->addChild(std::make_shared<rt::SimpleButton>(box(0, 0, 60, 30)));
    // This must come before the disabling call, because whether a gate is added depends on the
    // pointer flag at that moment.
    btn->setMouseEnabled(false);
    ObjectUtil::setBtnOnlyEnabled(btn.get(), false);
    EXPECT_FALSE(btn->enabled());
    EXPECT_FALSE(btn->hasEventListener(rt::MouseEvent::CLICK));
}

TEST_F(ClickGate, SetBtnEnableSetsThePointerFlagsAndTheGate) {
    auto holder = layer();
    auto loader = holder->addChild(std::make_shared<rt::Loader>());
    auto sprite = holder->addChild(box(0, 0, 40, 40));
    auto button = holder->addChild(std::make_shared<rt::SimpleButton>(box(0, 0, 40, 40)));
    // The null entry checks that a list with a gap is accepted and the remaining nodes are still
    // handled.
    ObjectUtil::setMcsEnable({loader.get(), sprite.get(), button.get(), nullptr}, false);
    EXPECT_FALSE(sprite->mouseEnabled());
    EXPECT_FALSE(sprite->mouseChildren());
    EXPECT_FALSE(loader->mouseEnabled());
    EXPECT_TRUE(loader->mouseChildren());  // an asset loader keeps its children's input
    EXPECT_FALSE(button->enabled());
    EXPECT_FALSE(button->mouseEnabled());
    EXPECT_TRUE(sprite->hasEventListener(rt::MouseEvent::CLICK));
    EXPECT_FALSE(button->hasEventListener(rt::MouseEvent::CLICK));  // not mouse-enabled when gated
    EXPECT_EQ(sprite->filters(), rt::FilterList{ObjectUtil::grayLook()});

    // Enabling the same nodes must restore the flags, take the sprite's gate away and, because of
    // the last argument, give the button the default filters.
    ObjectUtil::setMcsEnable({loader.get(), sprite.get(), button.get()}, true, true);
    EXPECT_TRUE(sprite->mouseEnabled());
    EXPECT_TRUE(sprite->mouseChildren());
    EXPECT_TRUE(button->enabled());
    EXPECT_FALSE(sprite->hasEventListener(rt::MouseEvent::CLICK));
    EXPECT_EQ(button->filters(), ObjectUtil::defaultBtnFilters());
}

// The twin is the sibling whose name is the node's name plus an underscore, here "ok" and "ok_".
// The fourth argument selects this mode, in which only visibility is swapped.
TEST_F(ObjectsTest, TwinModeSwapsTheNodeAndItsDisabledTwin) {
    auto parent = std::make_shared<rt::Sprite>();
    auto node = parent->addChild(box(0, 0, 10, 10, 0xFF0000, u"ok"));
    auto twin = parent->addChild(box(0, 0, 10, 10, 0x888888, u"ok_"));
    ObjectUtil::setBtnEnable(node.get(), false, false, true);
    EXPECT_FALSE(node->visible());
    EXPECT_TRUE(twin->visible());
    EXPECT_TRUE(node->filters().empty());  // nothing else changes
    EXPECT_TRUE(node->mouseEnabled());
    ObjectUtil::setBtnEnable(node.get(), true, false, true);
    EXPECT_TRUE(node->visible());
    EXPECT_FALSE(twin->visible());

    // With no parent there is no twin to show, so the node must stay visible instead of vanishing
    // with nothing in its place.
    auto orphan = box(0, 0, 10, 10);
    ObjectUtil::setBtnEnable(orphan.get(), false, false, true);
    EXPECT_TRUE(orphan->visible());
}

TEST_F(ObjectsTest, ClipEnablingUsesFramesOneAndTwo) {
    auto mc = std::make_shared<rt::MovieClip>();
    // Two frames are needed because the disabled look is on frame 2 and the enabled look on frame
    // 1.
    mc->setTotalFrames(2);
    ObjectUtil::setEnabled(mc.get(), false);
    EXPECT_EQ(mc->currentFrame(), 2);
    EXPECT_FALSE(mc->isPlaying());
    EXPECT_FALSE(mc->enabled());
    EXPECT_FALSE(mc->mouseEnabled());
    ObjectUtil::setEnabled(mc.get(), true);
    EXPECT_EQ(mc->currentFrame(), 1);
    EXPECT_FALSE(mc->isPlaying());
    EXPECT_TRUE(mc->enabled());
    EXPECT_TRUE(mc->mouseEnabled());
    EXPECT_THROW(ObjectUtil::setEnabled(nullptr, true), rt::TypeError);
}

TEST_F(ObjectsTest, ButtonTextGoesToTheFirstFieldOfEachContainerState) {
    auto state = [](int fields) {
        auto s = std::make_shared<rt::Sprite>();
        // The shape takes index 0, so the first text field is at index 1. This shows that the
        // search goes by type and not by position.
        s->addChild(std::make_shared<rt::Shape>());
        for (int i = 0; i < fields; ++i) s->addChild(std::make_shared<rt::TextField>());
        return s;
    };
    auto up = state(2), over = state(1), down = state(1);
    // This state is a text field itself and not a container holding one, so its text must stay
    // empty.
    auto hitField = std::make_shared<rt::TextField>();
    auto btn = std::make_shared<rt::SimpleButton>(up, over, down, hitField);
    ObjectUtil::setButtonText(btn.get(), u"开始");
    EXPECT_EQ(up->getChildAt(1)->as<rt::TextField>()->text(), u"开始");
    EXPECT_EQ(up->getChildAt(2)->as<rt::TextField>()->text(), u"");
    EXPECT_EQ(over->getChildAt(1)->as<rt::TextField>()->text(), u"开始");
    EXPECT_EQ(down->getChildAt(1)->as<rt::TextField>()->text(), u"开始");
    EXPECT_EQ(hitField->text(), u"");

    EXPECT_FALSE(ObjectUtil::isEmpty(btn.get()));
    // An up state that is a container without children counts as empty. A missing up state or a
    // plain shape does not, as the next two buttons show.
    auto bare = std::make_shared<rt::SimpleButton>(std::make_shared<rt::Sprite>());
    EXPECT_TRUE(ObjectUtil::isEmpty(bare.get()));
    auto stateless = std::make_shared<rt::SimpleButton>();
    EXPECT_FALSE(ObjectUtil::isEmpty(stateless.get()));
    auto shapeUp = std::make_shared<rt::SimpleButton>(std::make_shared<rt::Shape>());
    EXPECT_FALSE(ObjectUtil::isEmpty(shapeUp.get()));
    EXPECT_TRUE(ObjectUtil::isEmpty2(bare.get()));
    // isEmpty2 also accepts plain sprites: 3 by 4 is not empty, while a height of 0 is enough to
    // make 3 by 0 empty.
    EXPECT_FALSE(ObjectUtil::isEmpty2(box(0, 0, 3, 4).get()));
    EXPECT_TRUE(ObjectUtil::isEmpty2(box(0, 0, 3, 0).get()));
}

}  // namespace
}  // namespace objects_test
