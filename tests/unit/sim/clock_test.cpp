// The virtual clock: what runs when, in which order, and what survives an exception.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "runtime/display/display.h"

using rt::sim::SimPlatform;

namespace {

struct Transcript {
    explicit Transcript(SimPlatform& s) : sim(s) {}
    SimPlatform& sim;
    std::vector<std::string> lines;
    void add(const std::string& what) {
        lines.push_back(what + "@" + std::to_string(sim.clock().getTimer()));
    }
};

}  // namespace

TEST(SimClock, TimersRunInDueOrderThenCreationOrderWithCancellationAndRepeats) {
    SimPlatform sim;
    auto& clock = sim.clock();
    sim.clock().setFramesEnabled(false);
    Transcript t(sim);

    rt::TimerId c = 0, b = 0;
    int bTicks = 0;
    clock.post([&] { t.add("post"); });
    clock.setTimeout(10, [&] {
        t.add("A");
        clock.clearTimer(c);  // due at the same instant, created later: never runs
    });
    b = clock.setInterval(30, [&] {
        t.add("B");
        if (++bTicks == 3) clock.clearTimer(b);  // a repeating timer cancelled from inside itself
    });
    c = clock.setTimeout(10, [&] { t.add("C"); });
    clock.setTimeout(10, [&] { t.add("D"); });
    clock.setTimeout(5, [&] {
        t.add("E");
        clock.setTimeout(0, [&] { t.add("E+0"); });  // due now: runs before anything later
        clock.post([&] { t.add("E-post"); });        // runs right after E, before E+0
    });
    clock.setTimeout(-3, [&] { t.add("negative"); });
    clock.setTimeout(30, [&] { t.add("F"); });  // same instant as B's first tick, created after B

    clock.advance(9);
    EXPECT_EQ(clock.getTimer(), 9);
    clock.advance(200);

    EXPECT_EQ(t.lines, (std::vector<std::string>{"post@0", "negative@0", "E@5", "E-post@5", "E+0@5", "A@10",
                                                 "D@10", "B@30", "F@30", "B@60", "B@90"}));
    EXPECT_EQ(clock.getTimer(), 209);
    EXPECT_EQ(clock.timerCount(), 0u);
}

TEST(SimClock, FramesInterleaveWithTimersAtMultiplesOfTheFrameTime) {
    SimPlatform sim;
    auto& clock = sim.clock();
    Transcript t(sim);
    sim.stage().setFrameRate(50);  // a frame every 20 ms
    sim.stage().on(rt::Event::ENTER_FRAME, [&](rt::Event&) { t.add("frame"); });

    clock.setTimeout(20, [&] { t.add("T"); });  // same instant as a frame: the timer goes first
    clock.setTimeout(30, [&] { t.add("U"); });
    clock.setTimeout(45, [&] {
        t.add("V");
        sim.stage().setFrameRate(25);  // 40 ms from the last frame (at 40): 80, 120
    });
    clock.advance(125);
    EXPECT_EQ(t.lines, (std::vector<std::string>{"T@20", "frame@20", "U@30", "frame@40", "V@45", "frame@80",
                                                 "frame@120"}));

    // 60 Hz: frame times are k * 1000 / 60 exactly, so the third lands on 50 ms with a timer due then.
    SimPlatform sixty;
    Transcript s(sixty);
    sixty.stage().on(rt::Event::ENTER_FRAME, [&](rt::Event&) { s.add("frame"); });
    sixty.clock().setTimeout(50, [&] { s.add("T"); });
    sixty.clock().advance(50);
    EXPECT_EQ(s.lines, (std::vector<std::string>{"frame@16", "frame@33", "T@50", "frame@50"}));
    EXPECT_EQ(sixty.clock().frameCount(), 3u);
}

// A still stage keeps no frame timer, as a bare viewer of a still page keeps none; what needs frames
// brings them back at the next frame time, and they stop again once it is gone.
TEST(SimClock, FramesRunOnlyWhileSomethingNeedsThem) {
    struct Case {
        const char* what;
        // Starts the need on the stage; answers what ends it.
        std::function<std::function<void()>(rt::Stage&)> start;
        int frames;  // frames run over 1 s while the need lasts; -1: every frame (60 Hz)
    };
    const Case cases[] = {
        {"an ENTER_FRAME listener on an object off the list",
         [](rt::Stage&) -> std::function<void()> {
             auto s = std::make_shared<rt::Sprite>();
             auto l = s->on(rt::Event::ENTER_FRAME, [](rt::Event&) {});
             return [s, l] { s->removeEventListener(rt::Event::ENTER_FRAME, l); };
         },
         -1},
        {"an EXIT_FRAME listener on the stage",
         [](rt::Stage& stage) -> std::function<void()> {
             auto l = stage.on(rt::Event::EXIT_FRAME, [](rt::Event&) {});
             return [&stage, l] { stage.removeEventListener(rt::Event::EXIT_FRAME, l); };
         },
         -1},
        {"a playing clip of two frames",
         [](rt::Stage& stage) -> std::function<void()> {
             auto mc = std::make_shared<rt::MovieClip>();
             mc->setTotalFrames(2);
             stage.addChild(mc);
             return [mc] { mc->stop(); };
         },
         -1},
        {"a change to the tree (one frame draws it)",
         [](rt::Stage& stage) -> std::function<void()> {
             stage.getChildAt(0)->setX(5);
             return [] {};
         },
         1},
        {"a RENDER listener alone",
         [](rt::Stage& stage) -> std::function<void()> {
             auto l = stage.on(rt::Event::RENDER, [](rt::Event&) {});
             return [&stage, l] { stage.removeEventListener(rt::Event::RENDER, l); };
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimPlatform sim;
        auto& clock = sim.clock();
        sim.stage().addChild(std::make_shared<rt::Sprite>());
        clock.advance(100);  // the first frames draw what was made
        EXPECT_FALSE(clock.nextFrameDue()) << "a still stage keeps a frame timer";
        auto before = clock.frameCount();
        clock.advance(10000);
        EXPECT_EQ(clock.frameCount(), before);

        auto end = c.start(sim.stage());
        if (c.frames != 0) {
            ASSERT_TRUE(clock.nextFrameDue());
            EXPECT_LE(*clock.nextFrameDue() - clock.time(), 1000.0 / 60) << "back at the next frame time";
        }
        before = clock.frameCount();
        clock.advance(1000);
        if (c.frames < 0)
            EXPECT_GE(clock.frameCount() - before, 60u);
        else
            EXPECT_EQ(clock.frameCount() - before, std::uint64_t(c.frames));

        end();
        clock.advance(100);
        before = clock.frameCount();
        clock.advance(10000);
        EXPECT_EQ(clock.frameCount(), before) << "frames went on after the need ended";
        EXPECT_FALSE(clock.nextFrameDue());
    }
}

TEST(SimClock, AnExceptionReachesTheUncaughtHandlerAndTheLoopGoesOn) {
    SimPlatform sim;
    auto& clock = sim.clock();
    clock.setFramesEnabled(false);
    Transcript t(sim);
    sim.app().on(rt::UncaughtErrorEvent::UNCAUGHT_ERROR,
                 [&](rt::Event& e) { t.add("uncaught " + static_cast<rt::UncaughtErrorEvent&>(e).text()); });

    clock.setTimeout(10, [] { throw rt::Error("boom"); });
    clock.setTimeout(10, [&] { t.add("after"); });
    int ticks = 0;
    clock.setInterval(15, [&] {
        if (++ticks <= 2) throw rt::TypeError("tick " + std::to_string(ticks));
        t.add("tick");
    });
    clock.post([] { throw std::runtime_error("posted"); });
    clock.advance(50);

    EXPECT_EQ(t.lines, (std::vector<std::string>{"uncaught Error: posted@0", "uncaught Error: boom@10",
                                                 "after@10", "uncaught TypeError: tick 1@15",
                                                 "uncaught TypeError: tick 2@30", "tick@45"}));

    // With nobody listening the text goes to the debug log.
    SimPlatform quiet;
    quiet.clock().setTimeout(1, [] { throw rt::Error("unheard"); });
    quiet.clock().advance(1);
    EXPECT_TRUE(quiet.logContains("Error: unheard")) << ::testing::PrintToString(quiet.logLines());
}

// A sound fading out as the sound service does it: 30 ms volume steps, and a 1500 ms one-shot that ends
// the ramp, all in virtual time; the wall clock follows along.
TEST(SimClock, FadeOutScenarioRunsInVirtualTime) {
    SimPlatform sim;
    auto& clock = sim.clock();
    clock.setNow(1.7e12);
    auto sound = sim.audio().createSound();
    sound->load(u"www/music/bg.mp3", 10000);
    auto channel = sound->play(0, 99999);
    ASSERT_TRUE(channel);
    clock.advance(1000);
    EXPECT_DOUBLE_EQ(channel->position(), 1000);

    rt::TimerId ramp = 0, end = 0;
    ramp = clock.setInterval(30, [&] {
        channel->setVolume(channel->volume() - 0.02);
        if (channel->volume() <= 0) {
            clock.clearTimer(ramp);
            clock.clearTimer(end);
            channel->stop();
        }
    });
    end = clock.setTimeout(1500, [&] {
        clock.clearTimer(ramp);
        channel->stop();
    });
    clock.advance(1499);
    EXPECT_NEAR(channel->volume(), 1 - 49 * 0.02, 1e-9);  // 49 steps by 2470 ms
    auto* simChannel = dynamic_cast<rt::sim::SimChannel*>(channel.get());
    ASSERT_TRUE(simChannel && simChannel->playing());
    clock.advance(1);
    EXPECT_FALSE(simChannel->playing());
    EXPECT_DOUBLE_EQ(channel->position(), 2500);
    EXPECT_EQ(clock.timerCount(), 0u);
    clock.advance(5000);
    EXPECT_DOUBLE_EQ(channel->position(), 2500);  // frozen once stopped
    EXPECT_EQ(sim.audio().log(),
              (std::vector<std::string>{"load www/music/bg.mp3 10000", "play www/music/bg.mp3 0 99999",
                                        "stop www/music/bg.mp3 2500"}));
    EXPECT_DOUBLE_EQ(clock.now(), 1.7e12 + 7500);
    EXPECT_EQ(simChannel->volumeHistory().size(), 50u);
}

// A loaded sound of known length: each repetition restarts at the start position, and the channel ends with
// SOUND_COMPLETE when the last one is over.
TEST(SimClock, ChannelsRepeatAndCompleteAtTheSoundsLength) {
    SimPlatform sim;
    auto sound = sim.audio().createSound();
    auto* simSound = dynamic_cast<rt::sim::SimSound*>(sound.get());
    std::vector<std::string> events;
    sound->load(u"fx.mp3", 1000);
    sound->on(rt::Event::OPEN, [&](rt::Event&) { events.push_back("open"); });
    auto channel = sound->play(400, 2);
    channel->on(rt::SoundChannel::SOUND_COMPLETE,
                [&](rt::Event&) { events.push_back("complete@" + std::to_string(sim.clock().getTimer())); });
    sim.clock().advance(100);
    simSound->completeLoad(1000);  // 600 ms from 400 to the end, twice: done at 1200
    sim.clock().advance(600);
    EXPECT_DOUBLE_EQ(channel->position(), 500);  // second repetition, 100 ms in
    sim.clock().advance(600);
    EXPECT_EQ(events, (std::vector<std::string>{"open", "complete@1200"}));
    EXPECT_DOUBLE_EQ(channel->position(), 1000);

    // A failed load: IO_ERROR now, and no channel afterwards.
    auto broken = sim.audio().createSound();
    broken->load(u"missing.mp3", 1000);
    std::string error;
    broken->addEventListener(rt::ErrorEvent::IO_ERROR,
                             rt::listenerFor<rt::ErrorEvent>([&](rt::ErrorEvent& e) { error = e.text; }));
    dynamic_cast<rt::sim::SimSound&>(*broken).failLoad();
    EXPECT_NE(error.find("missing.mp3"), std::string::npos);
    EXPECT_EQ(broken->play(), nullptr);
    EXPECT_THROW(broken->close(), rt::Error);  // no stream is loading any more
}
