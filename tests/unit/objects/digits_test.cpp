// Digit and text displays made of timeline clips, and playing a clip once.
#include "tests/unit/objects/objects_fixture.h"

namespace objects_test {
namespace {

// "-" for a hidden clip, otherwise the digit its frame shows (frame - 1).
std::string shown(const rt::DisplayObjectContainer& holder, const rt::String& prefix, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        // Looks for the prefix followed by 1, 2 and so on, so the text follows the names and not
        // the child order. A name that yields no clip shows as "?".
        auto mc = holder.getChildByName<rt::MovieClip>(prefix + rt::numberToString(i));
        if (!out.empty()) out += " ";
        out += !mc ? "?" : !mc->visible() ? "-" : std::to_string(mc->currentFrame() - 1);
    }
    return out;
}

// One row to display: clips is the number of places, which may be more or fewer than the number
// has digits, and expected is in the format of shown.
struct NumberCase {
    double number;
    int clips;
    bool hideZero;
    const char* expected;
};

class FixedDigitRow : public ObjectsTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(FixedDigitRow, ShowsTheDigitsWithLeadingZerosHidden) {
    const auto& c = GetParam();
    auto holder = std::make_shared<rt::Sprite>();
    // Added in reverse: clips are found by name, not by index.
    for (int i = c.clips; i >= 1; --i) holder->addChild(digitClip(u"mc" + rt::numberToString(i)));
    ObjectUtil::updateNumberMC(c.number, holder.get(), c.hideZero);
    EXPECT_EQ(shown(*holder, u"mc", c.clips), c.expected);
    // The clips must be stopped, or they would run on from the digit they were set to.
    for (int i = 1; i <= c.clips; ++i)
        EXPECT_FALSE(holder->getChildByName<rt::MovieClip>(u"mc" + rt::numberToString(i))->isPlaying());
}

// Spare places on the left count as zeros and are hidden if hideZero is set, but the last place
// stays, so 0 gives "- - 0". Zeros after the first digit stay too, as in 1005. A number that is
// too long keeps its first digits. A decimal point takes a place and shows as 0: 2.5 in four
// places gives "- 2 0 5".
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedDigitRow,
    ::testing::Values(NumberCase{7, 3, true, "- - 7"}, NumberCase{0, 3, true, "- - 0"},
                      NumberCase{12345, 3, true, "1 2 3"}, NumberCase{7, 3, false, "0 0 7"},
                      NumberCase{105, 3, true, "1 0 5"}, NumberCase{1005, 5, true, "- 1 0 0 5"},
                      NumberCase{100, 3, true, "1 0 0"}, NumberCase{-7, 3, true, "- - 7"},
                      NumberCase{2.5, 4, true, "- 2 0 5"}));

TEST_F(ObjectsTest, FixedDigitRowUsesThePrefixAndSkipsWhatIsNotAClip) {
    auto holder = std::make_shared<rt::Sprite>();
    holder->addChild(digitClip(u"d1"));
    holder->addChild(box(0, 0, 5, 5, 0, u"d2"));  // not a clip: left alone
    holder->addChild(digitClip(u"d3"));
    // Hidden by hand so that the check below can tell whether the call touched it: its place holds
    // the 4 of 42, and a clip there would have been made visible.
    holder->getChildAt(1)->setVisible(false);
    ObjectUtil::updateNumberMC(42, holder.get(), true, u"d");
    EXPECT_FALSE(holder->getChildAt(0)->visible());
    EXPECT_FALSE(holder->getChildAt(1)->visible());
    // The box still uses up its place, so d3 shows the 2, which is on frame 3.
    EXPECT_EQ(holder->getChildAt(2)->as<rt::MovieClip>()->currentFrame(), 3);
    // A null holder is ignored, not reported.
    EXPECT_NO_THROW(ObjectUtil::updateNumberMC(1, nullptr));
}

TEST_F(ObjectsTest, LeftAlignedDigitRowPlacesDigitsOnePitchApart) {
    auto holder = std::make_shared<rt::Sprite>();
    for (int i = 1; i <= 4; ++i) {
        // The width of 12.7 has its fraction dropped, so the digits stand at 0, 12, 24 and 36.
        auto mc = holder->addChild(digitClip(u"n" + rt::numberToString(i), 12.7));  // pitch 12
        // A starting position that no digit should end on, so a clip that was not moved would be
        // noticed.
        mc->setX(99);
    }
    ObjectUtil::updateNumberMC2(42, holder.get());
    EXPECT_EQ(shown(*holder, u"n", 4), "4 2 - -");
    std::vector<double> xs;
    for (int i = 1; i <= 4; ++i) xs.push_back(holder->getChildByName(u"n" + rt::numberToString(i))->x());
    // The two unused clips are hidden and also put back to 0, not left at 99.
    EXPECT_EQ(xs, (std::vector<double>{0, 12, 0, 0}));

    // A longer number on the same row must bring back the clips hidden by the previous call. The
    // fourth digit lands at 3 x 12 = 36.
    ObjectUtil::updateNumberMC2(9071, holder.get());
    EXPECT_EQ(shown(*holder, u"n", 4), "9 0 7 1");
    EXPECT_EQ(holder->getChildByName(u"n4")->x(), 36);

    // The row has n2 but no n1, and a missing first clip is an error here, not something to skip.
    auto without = std::make_shared<rt::Sprite>();
    without->addChild(digitClip(u"n2"));
    EXPECT_THROW(ObjectUtil::updateNumberMC2(5, without.get()), rt::TypeError);
}

TEST_F(ObjectsTest, TimeAndDateDigits) {
    auto clock = std::make_shared<rt::Sprite>();
    for (auto n : {u"a", u"b", u"c", u"d", u"e", u"f"}) clock->addChild(digitClip(n));
    // The colons are left out and the six digits go to the children in order, each on the frame
    // one above its digit: 0, 9, 0, 5, 3, 0 become 1, 10, 1, 6, 4, 1.
    ObjectUtil::updateTimeMC(clock.get(), u"09:05:30");
    std::vector<int> frames;
    for (auto& c : clock->children()) frames.push_back(c->as<rt::MovieClip>()->currentFrame());
    EXPECT_EQ(frames, (std::vector<int>{1, 10, 1, 6, 4, 1}));

    // The frames set by the previous time must not survive a short text: only the 1 is shown, on
    // frame 2, and the other clips go back to frame 1.
    ObjectUtil::updateTimeMC(clock.get(), u"1x");  // not a digit, or past the end: 0
    frames.clear();
    for (auto& c : clock->children()) frames.push_back(c->as<rt::MovieClip>()->currentFrame());
    EXPECT_EQ(frames, (std::vector<int>{2, 1, 1, 1, 1, 1}));

    auto calendar = std::make_shared<rt::Sprite>();
    for (int i = 8; i >= 1; --i) calendar->addChild(digitClip(u"mc" + rt::numberToString(i)));
    // With mc6 gone the 7 of the month has nowhere to go, but the day must still land on mc7 and
    // mc8 and not move up one place.
    calendar->removeChild(*calendar->getChildByName(u"mc6"));  // absent children are skipped
    ObjectUtil::updateDateMC(calendar.get(), u"2024-07-15");
    EXPECT_EQ(shown(*calendar, u"mc", 8), "2 0 2 4 0 ? 1 5");
    EXPECT_NO_THROW(ObjectUtil::updateDateMC(nullptr, u"2024-07-15"));
}

TEST_F(ObjectsTest, TimeDigitsStopAtTheFirstErrorSilently) {
    auto clock = std::make_shared<rt::Sprite>();
    for (auto n : {u"a", u"b"}) clock->addChild(digitClip(n));
    // The third child breaks the update halfway: a and b already have their digits, c fails, and d
    // keeps frame 1 where the 4 would have put it on frame 5.
    clock->addChild(box(0, 0, 5, 5, 0, u"c"));  // not a clip
    for (auto n : {u"d", u"e", u"f"}) clock->addChild(digitClip(n));
    EXPECT_NO_THROW(ObjectUtil::updateTimeMC(clock.get(), u"12:34:56"));
    EXPECT_EQ(clock->getChildByName<rt::MovieClip>(u"b")->currentFrame(), 3);
    EXPECT_EQ(clock->getChildByName<rt::MovieClip>(u"d")->currentFrame(), 1);  // not reached
}

TEST_F(ObjectsTest, ClipTextIsPutBackOnEveryFrame) {
    auto clip = stage().addChild(std::make_shared<rt::MovieClip>());
    clip->setTotalFrames(3);
    auto title = clip->addChild(std::make_shared<rt::TextField>());
    title->setName(u"title");
    auto sub = clip->addChild(std::make_shared<rt::TextField>());
    sub->setName(u"sub");
    clip->addChild(std::make_shared<rt::Sprite>())->setName(u"icon");
    // Names and texts are paired by position. "icon" is not a text field and "missing" does not
    // exist, so both are passed over, yet they use up their texts and "sub" still gets the third
    // one.
    ObjectUtil::setClipText(clip.get(), {u"title", u"icon", u"sub", u"missing"},
                            {u"宠物", u"x", u"救援", u"y"});
    clip->stop();
    frames(1);  // the frame the clip is on runs its new action at the next frame
    EXPECT_EQ(title->text(), u"宠物");
    EXPECT_EQ(sub->text(), u"救援");

    // The text is spoiled before each jump, so finding the title again proves that the frame just
    // entered has its own action and the text was not simply left over.
    title->setText(u"changed");
    clip->gotoAndStop(3);
    EXPECT_EQ(title->text(), u"宠物");
    title->setText(u"changed");
    clip->gotoAndStop(2);
    EXPECT_EQ(title->text(), u"宠物");
}

TEST_F(ObjectsTest, PlayOnceRunsFromFrameTwoToTheEndThenHides) {
    auto clip = stage().addChild(std::make_shared<rt::MovieClip>());
    clip->setTotalFrames(5);
    // Hidden beforehand so that the visibility check below shows that starting the clip also
    // reveals it.
    clip->setVisible(false);
    std::vector<rt::MovieClip*> called;
    ObjectUtil::addPlayComplete(clip.get(), [&](rt::MovieClip* mc) { called.push_back(mc); });
    EXPECT_EQ(clip->currentFrame(), 2);
    EXPECT_TRUE(clip->visible());
    EXPECT_TRUE(clip->isPlaying());

    frames(3);  // frames 3, 4, 5
    EXPECT_EQ(clip->currentFrame(), 5);
    EXPECT_TRUE(called.empty());
    EXPECT_TRUE(clip->visible());
    frames(1);  // the tick that finds it on its last frame
    ASSERT_EQ(called, std::vector<rt::MovieClip*>{clip.get()});
    EXPECT_FALSE(clip->visible());
    EXPECT_FALSE(clip->isPlaying());
    EXPECT_FALSE(clip->hasEventListener(rt::Event::ENTER_FRAME));
    // Further ticks must neither call back again nor move the clip, since the frame listener was
    // removed at the end.
    frames(10);
    EXPECT_EQ(called.size(), 1u);
    EXPECT_EQ(clip->currentFrame(), 5);

    auto bare = stage().addChild(std::make_shared<rt::MovieClip>());
    bare->setTotalFrames(3);
    ObjectUtil::addPlayComplete(bare.get());  // without a callback
    // Starting on frame 2 of 3, the first tick reaches the last frame and the second finds the
    // clip there and hides it, so three ticks are enough.
    frames(3);
    EXPECT_FALSE(bare->visible());
}

}  // namespace
}  // namespace objects_test
