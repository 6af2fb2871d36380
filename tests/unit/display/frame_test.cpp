// The frame loop and timeline clips: playheads, labels, frame actions, frame children and notices.
#include "runtime/display/mouse_event.h"
#include "runtime/platform/null_platform.h"
#include "tests/unit/display/display_fixture.h"

namespace rt::test {
namespace {

// Drives the stage one tick at a time with runFrame and watches what clips and listeners do in it.
// The clip helper builds a movie clip whose frames each write to a log, so the log gives both the
// order and the number of action runs. Later tests use counters, child names or captured error
// text instead, to follow dispatch, removal, object lifetime and failures through the same loop.
class FrameTest : public DisplayTest {
protected:
    // A clip of n frames whose actions log "<name>@<frame>".
    std::shared_ptr<MovieClip> clip(int n, std::vector<std::string>& log, std::string name = "mc") {
        auto mc = std::make_shared<MovieClip>();
        mc->setTotalFrames(n);
        // Frames count from 1. An action copies name and f but refers to log, so the log must
        // outlive the clip.
        for (int f = 1; f <= n; ++f)
            mc->addFrameScript(f, [&log, name, f] { log.push_back(name + "@" + std::to_string(f)); });
        return mc;
    }
};

TEST_F(FrameTest, PlayingClipAdvancesAndWraps) {
    std::vector<std::string> log;
    auto mc = clip(3, log);
    stage().addChild(mc);
    std::vector<int> frames;
    for (int i = 0; i < 5; ++i) {
        runFrame(stage());
        frames.push_back(mc->currentFrame());
    }
    // A new clip shows frame 1 for one tick, then moves on and wraps.
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 1, 2}));
    EXPECT_EQ(log, (std::vector<std::string>{"mc@1", "mc@2", "mc@3", "mc@1", "mc@2"}));
}

TEST_F(FrameTest, GotoRunsTheActionAtOnceAndStops) {
    std::vector<std::string> log;
    auto mc = clip(5, log);
    mc->addFrameLabel(4, u"open");
    runFrame(stage());  // frame 1's action
    mc->gotoAndStop(3);
    EXPECT_EQ(mc->currentFrame(), 3);
    EXPECT_FALSE(mc->isPlaying());
    mc->gotoAndStop(3);  // same frame: no action again
    runFrame(stage());
    EXPECT_EQ(mc->currentFrame(), 3);
    mc->gotoAndPlay(u"open");
    EXPECT_EQ(mc->currentLabel(), u"open");
    runFrame(stage());
    EXPECT_EQ(mc->currentFrame(), 5);
    // Frame 5 is already showing, so the clamped jump runs no action; the two steps after it add
    // mc@4 and mc@5.
    mc->gotoAndStop(99);  // clamped
    EXPECT_EQ(mc->currentFrame(), 5);
    mc->prevFrame();
    mc->nextFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"mc@1", "mc@3", "mc@4", "mc@5", "mc@4", "mc@5"}));
    EXPECT_THROW(mc->gotoAndStop(u"nope"), ArgumentError);
}

TEST_F(FrameTest, OffListClipsPlayAndListenersGetFrames) {
    std::vector<std::string> log;
    auto mc = clip(2, log, "off");  // never added to the stage
    auto plain = std::make_shared<Sprite>();
    int enters = 0;
    plain->on(Event::ENTER_FRAME, [&](Event&) { ++enters; });
    runFrame(stage());
    runFrame(stage());
    EXPECT_EQ(enters, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"off@1", "off@2"}));
}

TEST_F(FrameTest, NoticeOrderWithinAFrame) {
    std::vector<std::string> log;
    auto mc = clip(2, log);
    stage().addChild(mc);
    // The first tick shows frame 1 without moving. Without it the tick under test would not go
    // from 1 to 2.
    runFrame(stage());  // settle frame 1
    log.clear();
    // The listener holds a raw pointer: a shared one stored inside the clip's own listener would
    // keep the clip alive for good.
    for (const char16_t* t : {Event::ENTER_FRAME, Event::FRAME_CONSTRUCTED, Event::EXIT_FRAME})
        mc->on(t, [&log, m = mc.get()](Event& e) {
            log.push_back(toUtf8(e.type()) + "@" + std::to_string(m->currentFrame()));
        });
    runFrame(stage());
    // enterFrame still sees the old frame; the playhead moves before frameConstructed, and the
    // frame's action runs between that and exitFrame.
    EXPECT_EQ(log, (std::vector<std::string>{"enterFrame@1", "frameConstructed@2", "mc@2", "exitFrame@2"}));
}

TEST_F(FrameTest, AThrowingListenerDoesNotStopTheFrame) {
    std::vector<std::string> errors;
    plat().app().on(UncaughtErrorEvent::UNCAUGHT_ERROR,
                    [&](Event& e) { errors.push_back(static_cast<UncaughtErrorEvent&>(e).text()); });
    auto a = std::make_shared<Sprite>(), b = std::make_shared<Sprite>();
    a->on(Event::ENTER_FRAME, [](Event&) { throw RangeError("bad"); });
    int bRan = 0, exits = 0;
    b->on(Event::ENTER_FRAME, [&](Event&) { ++bRan; });
    b->on(Event::EXIT_FRAME, [&](Event&) { ++exits; });
    std::vector<std::string> log;
    auto mc = clip(2, log);
    // A frame action that throws is reported the same way, after the enterFrame error and without
    // holding back exitFrame.
    mc->addFrameScript(1, [] { throw Error("script"); });
    runFrame(stage());
    EXPECT_EQ(bRan, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(errors, (std::vector<std::string>{"RangeError: bad", "Error: script"}));
}

TEST_F(FrameTest, AListenerErrorIsNeverDroppedWhateverIsInstalled) {
    auto a = std::make_shared<Sprite>();
    a->on(Event::ENTER_FRAME, [](Event&) { throw RangeError("bad"); });
    a->on(MouseEvent::MOUSE_DOWN, [](Event&) { throw RangeError("pressed"); });
    stage().addChild(a);
    a->graphics().beginFill(0);
    // Gives the sprite an area that contains the press at (5, 5) below.
    a->graphics().drawRect(0, 0, 10, 10);

    runFrame(stage());  // no uncaught-error listener: the debug log has it
    EXPECT_TRUE(plat().logContains("uncaught error: RangeError: bad"));
    {
        // Building it is enough to receive the reports; no install call is needed.
        NullPlatform none;
        runFrame(stage());
        EXPECT_EQ(none.logLines(), (std::vector<std::string>{"uncaught error: RangeError: bad"}));
    }
    // With nothing installed (a process tearing down) the text still goes somewhere: stderr.
    Platform::install(nullptr);
    ::testing::internal::CaptureStderr();
    runFrame(stage());
    // A press is dispatched outside the frame loop, and its error must reach the same last resort.
    stage().pointerDown(5, 5);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Put back before the checks, so that the rest of the test and the fixture's teardown have a
    // platform.
    plat().install();
    EXPECT_NE(err.find("uncaught error with no platform installed: RangeError: bad"), std::string::npos)
        << err;
    EXPECT_NE(err.find("RangeError: pressed"), std::string::npos) << err;
}

TEST_F(FrameTest, ListenerRemovingItselfAndObjectsDyingMidFrame) {
    auto keep = std::make_shared<Sprite>();
    auto victim = std::make_shared<Sprite>();
    int victimRuns = 0, keepRuns = 0;
    // on() returns the handle only after the callback has been made, so the callback reads it from
    // this shared cell, filled before the first frame.
    auto self = std::make_shared<Listener>();
    *self = keep->on(Event::ENTER_FRAME, [&](Event&) {
        ++keepRuns;
        keep->removeEventListener(Event::ENTER_FRAME, *self);
    });
    victim->on(Event::ENTER_FRAME, [&](Event&) { ++victimRuns; });
    runFrame(stage());
    std::weak_ptr<Sprite> gone = victim;
    victim.reset();  // an off-list object nobody holds is gone, and gets nothing more
    // Holds only if the frame loop keeps no owning reference to off-list objects.
    EXPECT_TRUE(gone.expired());
    runFrame(stage());
    EXPECT_EQ(keepRuns, 1);
    EXPECT_EQ(victimRuns, 1);
}

TEST_F(FrameTest, FrameChildrenShowOnTheirFrames) {
    auto mc = std::make_shared<MovieClip>();
    auto upArt = box(0, 0, 10, 10, 0, u"upArt"), downArt = box(0, 0, 10, 10, 0, u"downArt");
    auto frameAll = box(0, 0, 30, 5, 0, u"frameAll");
    // Without a last frame the child stays from frame 1 on.
    mc->addFrameChild(frameAll, 1);
    mc->addFrameChild(upArt, 1, 1);
    // Its last frame, 3, sets the clip's length, as setTotalFrames is not called.
    mc->addFrameChild(downArt, 2, 3);
    auto byCode = mc->addChild(box(0, 0, 1, 1, 0, u"byCode"));
    mc->stop();
    stage().addChild(mc);
    auto names = [&] {
        std::string s;
        for (auto& c : mc->children()) s += toUtf8(c->name()) + " ";
        return s;
    };
    EXPECT_EQ(mc->totalFrames(), 3);
    EXPECT_EQ(names(), "frameAll upArt byCode ");
    int removedFromStage = 0;
    upArt->on(Event::REMOVED_FROM_STAGE, [&](Event&) { ++removedFromStage; });
    mc->gotoAndStop(2);
    // downArt takes upArt's place between the two children that stay, so changing frames leaves
    // the order of the rest alone.
    EXPECT_EQ(names(), "frameAll downArt byCode ");
    EXPECT_EQ(removedFromStage, 1);
    EXPECT_EQ(mc->getChildByName(u"downArt"), downArt);
    EXPECT_EQ(downArt->stage(), &stage());
    mc->gotoAndStop(1);
    EXPECT_EQ(names(), "frameAll upArt byCode ");
}

}  // namespace
}  // namespace rt::test
