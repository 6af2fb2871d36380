// Walks over the display tree: subtree play/stop, removal, membership, counting and flag walks.
#include "tests/unit/objects/objects_fixture.h"

namespace objects_test {
namespace {

// Small display trees are built by hand to check how far each ObjectUtil walk reaches and where it
// stops. The walks differ most at a button, whose state graphics are not ordinary children: play
// and stop enter the up and over states, counting enters up only, membership enters none, and the
// cache flag stays on the button itself. Local shared pointers keep the trees alive while raw
// pointers go into the calls. This record describes one play or stop run: the state the clips
// start in, the arguments, and the state expected afterwards.
struct PlayCase {
    const char* name;
    int startFrame;
    bool startPlaying;
    bool play;
    bool fromFirstFrame;
    int frame;  // expected on every walked clip
    bool playing;
};

// Joins the shared fixture to GoogleTest's parameter interface, so that one test body runs once
// for each PlayCase.
class SubtreePlay : public ObjectsTest, public ::testing::WithParamInterface<PlayCase> {};

// root (sprite) > outer (clip) > inner (clip) > innermost (clip); root > button with clip states.
TEST_P(SubtreePlay, ReachesNestedClipsAndTheUpAndOverStatesOnly) {
    const auto& c = GetParam();
    auto clip = [&](const char16_t* name) {
        auto mc = std::make_shared<rt::MovieClip>();
        mc->setName(name);
        // The length has to be set before the jump, because the start frame 3 must exist on the
        // timeline.
        mc->setTotalFrames(5);
        if (c.startPlaying)
            mc->gotoAndPlay(c.startFrame);
        else
            mc->gotoAndStop(c.startFrame);
        return mc;
    };
    // The root is a plain sprite with no timeline, so the walk has to pass through a node it
    // cannot play to reach the clips.
    auto root = std::make_shared<rt::Sprite>();
    auto outer = root->addChild(clip(u"outer"));
    auto inner = outer->addChild(clip(u"inner"));
    auto innermost = inner->addChild(clip(u"innermost"));
    auto up = clip(u"up"), over = clip(u"over"), down = clip(u"down");
    root->addChild(std::make_shared<rt::SimpleButton>(up, over, down));

    ObjectUtil::setChildrenPlay(root.get(), c.play, c.fromFirstFrame);

    for (auto& mc : {outer, inner, innermost, up, over}) {
        SCOPED_TRACE(rt::toUtf8(mc->name()));
        EXPECT_EQ(mc->currentFrame(), c.frame);
        EXPECT_EQ(mc->isPlaying(), c.playing);
    }
    // The down state has to keep both its frame and its playing flag. Extending the walk to all
    // button states would fail here.
    EXPECT_EQ(down->currentFrame(), c.startFrame);
    EXPECT_EQ(down->isPlaying(), c.startPlaying);
}

// Each row starts with the playing flag opposite to the expected one, so a walk that did nothing
// fails every row. The last argument of the call decides between frame 1 and staying on 3. Row
// names have no spaces because they become part of the test names.
INSTANTIATE_TEST_SUITE_P(Cases, SubtreePlay,
                         ::testing::Values(PlayCase{"StopWhereItIs", 3, true, false, false, 3, false},
                                           PlayCase{"StopAtFirstFrame", 3, true, false, true, 1, false},
                                           PlayCase{"RestartFromFirstFrame", 3, false, true, true, 1, true},
                                           PlayCase{"PlayOnFromHere", 3, false, true, false, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectsTest, SubtreePlaySwallowsAChildsErrorAndGoesOnWithTheNext) {
    auto root = std::make_shared<rt::Sprite>();
    auto bad = root->addChild(std::make_shared<rt::MovieClip>());
    bad->setTotalFrames(3);
    bad->gotoAndStop(2);
    bad->addFrameScript(1, [] { throw rt::Error("broken frame"); });
    // Added after the failing clip, so it is walked later and gets to frame 1 only if the walk
    // continues past the error.
    auto next = root->addChild(std::make_shared<rt::MovieClip>());
    next->setTotalFrames(3);
    next->gotoAndStop(2);

    EXPECT_NO_THROW(ObjectUtil::setChildrenPlay(root.get(), true, true));
    EXPECT_EQ(next->currentFrame(), 1);
    EXPECT_TRUE(next->isPlaying());
}

TEST_F(ObjectsTest, RemoveChildOnlyTakesDirectChildren) {
    auto parent = std::make_shared<rt::Sprite>();
    auto child = parent->addChild(std::make_shared<rt::Sprite>());
    auto grandchild = child->addChild(std::make_shared<rt::Sprite>());

    // The call refuses a deeper descendant and leaves it attached, where removing it from its own
    // parent would have changed another container.
    EXPECT_FALSE(ObjectUtil::removeChild(parent.get(), grandchild.get()));
    EXPECT_EQ(grandchild->parent(), child.get());
    EXPECT_FALSE(ObjectUtil::removeChild(parent.get(), nullptr));
    EXPECT_FALSE(ObjectUtil::removeChild(nullptr, child.get()));
    EXPECT_TRUE(ObjectUtil::removeChild(parent.get(), child.get()));
    EXPECT_EQ(parent->numChildren(), 0);
    // A repeated removal reports false and does not throw. The local pointer still owns the child,
    // so the raw pointer stays valid after the first removal.
    EXPECT_FALSE(ObjectUtil::removeChild(parent.get(), child.get()));
}

TEST_F(ObjectsTest, RemoveAllStopsAt9999AndSaysSo) {
    const std::string message = "超过最大次数限制!!!!!!!!!!!!!!!!!!!!!";
    struct Case {
        int children, left;
        bool logged;
    };
    // The limit counts removals, not what is left. Exactly 9999 children empty the holder and
    // still log the message, 10000 leave one child, and 5 stay below the limit and log nothing.
    for (const Case& c : {Case{5, 0, false}, Case{9999, 0, true}, Case{10000, 1, true}, Case{0, 0, false}}) {
        SCOPED_TRACE(c.children);
        // Without this the message from the 9999 and 10000 cases would still be in the log when
        // the empty holder is checked.
        sim.clearLog();
        auto holder = std::make_shared<rt::Sprite>();
        for (int i = 0; i < c.children; ++i) holder->addChild(std::make_shared<rt::Shape>());
        // Kept before the removal to identify the survivor. An empty holder has no index to ask
        // for, hence the null.
        auto last = c.children ? holder->getChildAt(c.children - 1) : nullptr;
        ObjectUtil::removeAll(holder.get());
        EXPECT_EQ(holder->numChildren(), c.left);
        if (c.left) {
            EXPECT_EQ(holder->getChildAt(0), last);  // removed from the front
        }
        EXPECT_EQ(sim.logContains(message), c.logged);
    }
    EXPECT_NO_THROW(ObjectUtil::removeAll(nullptr));
}

TEST_F(ObjectsTest, MembershipAndCountsFollowContainersAndTheUpState) {
    // root > a > (a1, a2 > a2x); root > button (up: sprite > (u1, u2 > u2x); over: sprite > o1)
    auto root = std::make_shared<rt::Sprite>();
    auto a = root->addChild(std::make_shared<rt::Sprite>());
    a->addChild(std::make_shared<rt::Shape>());
    auto a2 = a->addChild(std::make_shared<rt::Sprite>());
    auto a2x = a2->addChild(std::make_shared<rt::Shape>());
    auto up = std::make_shared<rt::Sprite>();
    up->addChild(std::make_shared<rt::Shape>());
    auto u2 = up->addChild(std::make_shared<rt::Sprite>());
    u2->addChild(std::make_shared<rt::Shape>());
    auto over = std::make_shared<rt::Sprite>();
    over->addChild(std::make_shared<rt::Shape>());
    auto button = root->addChild(std::make_shared<rt::SimpleButton>(up, over));

    // A node counts as a member of itself, so callers that want real descendants must rule out the
    // equal case.
    EXPECT_TRUE(ObjectUtil::isChildren(root.get(), root.get()));
    EXPECT_TRUE(ObjectUtil::isChildren(root.get(), a2x.get()));
    // The relation runs downwards only: a parent is not a member of its own child.
    EXPECT_FALSE(ObjectUtil::isChildren(a2.get(), a.get()));
    EXPECT_FALSE(ObjectUtil::isChildren(root.get(), u2.get()));  // state graphics are not searched
    EXPECT_FALSE(ObjectUtil::isChildren(root.get(), nullptr));

    EXPECT_EQ(ObjectUtil::getChildren(button.get()), 3);  // u1, u2, u2x: not up itself, not over
    EXPECT_EQ(ObjectUtil::getChildren(a.get()), 3);
    // Two direct children, a and the button, plus 3 below a and 3 below the button's up state.
    EXPECT_EQ(ObjectUtil::getChildren(root.get()), 2 + 3 + 3);
    // The second argument is a running total to add to: 10 + 8 = 18. A leaf adds nothing and hands
    // back the 4 it was given in the last check.
    EXPECT_EQ(ObjectUtil::getChildren(root.get(), 10), 18);
    EXPECT_EQ(ObjectUtil::getChildren(a2x.get(), 4), 4);
}

TEST_F(ObjectsTest, MouseFlagsOnContainersAndOnWholeSubtrees) {
    auto root = std::make_shared<rt::Sprite>();
    auto loader = root->addChild(std::make_shared<rt::Loader>());
    auto field = root->addChild(std::make_shared<rt::TextField>());
    auto inner = loader->addChild(std::make_shared<rt::Sprite>());

    // Leaving the flag out disables the mouse here, whereas setMCAllMouseEvent without a flag
    // enables it.
    ObjectUtil::setMCMouseEvent(loader.get());
    EXPECT_FALSE(loader->mouseEnabled());
    EXPECT_FALSE(loader->mouseChildren());
    ObjectUtil::setMCMouseEvent(field.get(), false);  // not a container: left alone
    EXPECT_TRUE(field->mouseEnabled());
    EXPECT_NO_THROW(ObjectUtil::setMCMouseEvent(nullptr));

    // The subtree form also reaches the text field, which the single-node form skips, and the
    // sprite nested in the loader.
    ObjectUtil::setMCAllMouseEvent(root.get(), false);
    // The casts give the list one common element type, which the loop needs to deduce it.
    for (rt::InteractiveObject* o :
         {(rt::InteractiveObject*)root.get(), (rt::InteractiveObject*)loader.get(),
          (rt::InteractiveObject*)field.get(), (rt::InteractiveObject*)inner.get()})
        EXPECT_FALSE(o->mouseEnabled());
    EXPECT_FALSE(inner->mouseChildren());
    ObjectUtil::setMCAllMouseEvent(root.get());
    EXPECT_TRUE(field->mouseEnabled());
    EXPECT_TRUE(loader->mouseChildren());
    EXPECT_TRUE(inner->mouseEnabled());
}

TEST_F(ObjectsTest, CacheAsBitmapGoesToTheLeavesOnly) {
    auto root = std::make_shared<rt::Sprite>();
    auto group = root->addChild(std::make_shared<rt::Sprite>());
    auto leaf = group->addChild(std::make_shared<rt::Shape>());
    // A button is not walked into, so it counts as a leaf and takes the flag itself.
    auto button = root->addChild(std::make_shared<rt::SimpleButton>());
    ObjectUtil::setMcCacheAsBitmap(root.get());
    EXPECT_FALSE(root->cacheAsBitmap());
    EXPECT_FALSE(group->cacheAsBitmap());
    EXPECT_TRUE(leaf->cacheAsBitmap());
    EXPECT_TRUE(button->cacheAsBitmap());
    // The flag is passed down as given, so the same walk also switches the caching off again.
    ObjectUtil::setMcCacheAsBitmap(root.get(), false);
    EXPECT_FALSE(leaf->cacheAsBitmap());
}

}  // namespace
}  // namespace objects_test
