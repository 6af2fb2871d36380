// Real GStreamer playback into the headless sink: a short generated file, positions in real time, a
// restart on the pipeline it stopped, overlapping channels, a load error reported later.
#include <glib.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/desktop/sound.h"
#include "platform/sim/sim_platform.h"
#include "tests/desktop_live/tone.h"

using rt::desktop::GstAudio;
using rt::desktop::GstChannel;
using rt::desktop::GstSound;

namespace {

using Clock = std::chrono::steady_clock;

// Turns the GLib loop (the bus watches) until pred holds or the time is up.
bool spinUntil(const std::function<bool()>& pred, int ms = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (pred()) return true;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return pred();
}
void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

class GstSoundTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
    void SetUp() override {
        ASSERT_TRUE(tone::write(sim.root() / "install" / "tone.wav", 43));
    }  // one second

    std::shared_ptr<GstSound> loaded(const char16_t* url = u"tone.wav") {
        auto sound = std::static_pointer_cast<GstSound>(audio.createSound());
        auto done = std::make_shared<int>(0);
        completes = sound->on(rt::Event::COMPLETE, [done](rt::Event&) { ++*done; });
        sound->load(url, 10000);
        EXPECT_TRUE(spinUntil([&] { return *done > 0; }));
        return sound;
    }

    rt::sim::SimPlatform sim;  // the loop's posts and the debug log
    GstAudio audio{sim.root() / "install", GstAudio::Output::Headless};
    rt::Listener completes;
};

}  // namespace

TEST_F(GstSoundTest, PositionAdvancesInRealTimeAndARestartBeginsAgainNearZero) {
    auto sound = loaded();
    EXPECT_NEAR(sound->length(), 998, 5);
    auto ch = sound->play(0, 1);
    ASSERT_TRUE(ch);
    auto t0 = Clock::now();
    spinFor(400);
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    double pos = ch->position();
    EXPECT_GT(pos, 150);
    EXPECT_LT(pos, elapsed + 50);

    // The restart of an effect: stop, then play again on the pipeline it stopped.
    auto* firstPipeline = std::static_pointer_cast<GstChannel>(ch)->pipeline();
    ch->stop();
    double stoppedAt = ch->position();
    EXPECT_NEAR(stoppedAt, pos, 150);
    auto restarted = Clock::now();
    auto again = sound->play(0, 1);
    EXPECT_EQ(std::static_pointer_cast<GstChannel>(again)->pipeline(), firstPipeline);
    spinFor(100);
    double since = std::chrono::duration<double, std::milli>(Clock::now() - restarted).count();
    EXPECT_LT(again->position(), since + 50);  // from 0 again, not from where it stopped
    spinFor(200);
    EXPECT_GT(again->position(), 100);
    EXPECT_DOUBLE_EQ(ch->position(), stoppedAt);  // a stopped channel keeps its position

    // Restarted again and again, it alternates between two pipelines and never builds another.
    auto last = Clock::now();
    for (int i = 0; i < 6; ++i) {
        again->stop();
        last = Clock::now();
        again = sound->play(0, 1);
        spinFor(60);
    }
    EXPECT_EQ(sound->pipelineCount(), 2u);
    double sinceLast = std::chrono::duration<double, std::milli>(Clock::now() - last).count();
    EXPECT_LT(again->position(), sinceLast + 50);
}

TEST_F(GstSoundTest, ChannelsOfOneSoundOverlapAndStartWhereAsked) {
    auto sound = loaded();
    auto a = sound->play(0, 1);
    auto b = sound->play(600, 1);
    EXPECT_EQ(sound->pipelineCount(), 2u);
    auto started = Clock::now();
    spinFor(150);
    double since = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    EXPECT_LT(a->position(), since + 50);
    EXPECT_GT(b->position(), 600);
    a->setVolume(0.25);
    EXPECT_DOUBLE_EQ(a->volume(), 0.25);

    // Both end: SOUND_COMPLETE, the positions at the sound's length, the pipelines kept for later.
    int completed = 0;
    auto la = a->on(rt::SoundChannel::SOUND_COMPLETE, [&](rt::Event&) { ++completed; });
    auto lb = b->on(rt::SoundChannel::SOUND_COMPLETE, [&](rt::Event&) { ++completed; });
    EXPECT_TRUE(spinUntil([&] { return completed == 2; }, 4000));
    EXPECT_NEAR(a->position(), sound->length(), 5);
    EXPECT_EQ(sound->pipelineCount(), 2u);
}

TEST_F(GstSoundTest, EachRepetitionStartsAgain) {
    auto sound = loaded();
    auto ch = sound->play(500, 2);  // two plays of the last half second
    int completed = 0;
    auto l = ch->on(rt::SoundChannel::SOUND_COMPLETE, [&](rt::Event&) { ++completed; });
    auto t0 = Clock::now();
    // Where the position falls back, the second play has begun: from 500 again, not from 0.
    double last = -1, lowestAfterWrap = 1e9;
    bool wrapped = false;
    EXPECT_TRUE(spinUntil(
        [&] {
            if (completed) return true;
            double p = ch->position();
            wrapped = wrapped || (last >= 0 && p < last - 100);
            if (wrapped) lowestAfterWrap = std::min(lowestAfterWrap, p);
            last = p;
            return false;
        },
        4000));
    double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    EXPECT_GT(took, 900);  // two halves, not one
    EXPECT_TRUE(wrapped);
    EXPECT_GT(lowestAfterWrap, 400);
}

TEST_F(GstSoundTest, AMissingFileIsAnErrorNoticeLaterAndPlaysNothing) {
    auto sound = audio.createSound();
    std::vector<std::string> errors;
    auto l = sound->on(rt::ErrorEvent::IO_ERROR, [&](rt::Event& e) { errors.push_back(e.toString()); });
    sound->load(u"missing.wav", 10000);
    EXPECT_TRUE(errors.empty());  // never inside load()
    EXPECT_TRUE(spinUntil([&] {
        sim.clock().runPending();
        return !errors.empty();
    }));
    EXPECT_NE(errors[0].find("2032"), std::string::npos) << errors[0];
    EXPECT_EQ(sound->play(0, 1), nullptr);

    // An address that leaves the install folder fails the same way, later.
    auto outside = audio.createSound();
    int outsideErrors = 0;
    auto l2 = outside->on(rt::ErrorEvent::IO_ERROR, [&](rt::Event&) { ++outsideErrors; });
    outside->load(u"../etc/passwd", 10000);
    EXPECT_EQ(outsideErrors, 0);
    sim.clock().runPending();
    EXPECT_EQ(outsideErrors, 1);
}
