// Real GStreamer playback into the headless sink: a short generated file, positions in real time, a
// restart on the pipeline it stopped, overlapping channels, a load error reported later.
#include <glib.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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

    // The restart of an effect: stop, then play again from the samples decoded once.
    EXPECT_EQ(sound->pipelineCount(), 0u);
    ch->stop();
    double stoppedAt = ch->position();
    EXPECT_NEAR(stoppedAt, pos, 150);
    auto restarted = Clock::now();
    auto again = sound->play(0, 1);
    spinFor(100);
    double since = std::chrono::duration<double, std::milli>(Clock::now() - restarted).count();
    EXPECT_LT(again->position(), since + 50);  // from 0 again, not from where it stopped
    spinFor(200);
    EXPECT_GT(again->position(), 100);
    EXPECT_DOUBLE_EQ(ch->position(), stoppedAt);  // a stopped channel keeps its position

    // Restarted again and again, it never builds a pipeline.
    auto last = Clock::now();
    for (int i = 0; i < 6; ++i) {
        again->stop();
        last = Clock::now();
        again = sound->play(0, 1);
        spinFor(60);
    }
    EXPECT_EQ(sound->pipelineCount(), 0u);
    double sinceLast = std::chrono::duration<double, std::milli>(Clock::now() - last).count();
    EXPECT_LT(again->position(), sinceLast + 50);
}

// Decoded into memory, and streamed from the file as a long sound is.
const std::pair<const char*, double> kModes[] = {{"decoded", GstAudio::kLongSoundMs}, {"streamed", 0}};

TEST_F(GstSoundTest, ChannelsOfOneSoundOverlapAndStartWhereAsked) {
    for (auto [mode, longSoundMs] : kModes) {
        SCOPED_TRACE(mode);
        audio.setLongSoundMs(longSoundMs);
        auto sound = loaded();
        EXPECT_EQ(sound->streamed(), longSoundMs == 0);
        auto a = sound->play(0, 1);
        auto b = sound->play(600, 1);
        auto started = Clock::now();
        EXPECT_TRUE(spinUntil([&] { return b->position() > 600 && a->position() > 0; }));
        double since = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        EXPECT_LT(a->position(), since + 50);
        a->setVolume(0.25);
        EXPECT_DOUBLE_EQ(a->volume(), 0.25);

        // Both end: SOUND_COMPLETE, the positions at the sound's length.
        int completed = 0;
        auto la = a->on(rt::SoundChannel::SOUND_COMPLETE, [&](rt::Event&) { ++completed; });
        auto lb = b->on(rt::SoundChannel::SOUND_COMPLETE, [&](rt::Event&) { ++completed; });
        EXPECT_TRUE(spinUntil([&] { return completed == 2; }, 4000));
        EXPECT_NEAR(a->position(), sound->length(), 5);
        EXPECT_NEAR(b->position(), sound->length(), 5);
    }
}

TEST_F(GstSoundTest, EachRepetitionStartsAgainAtTheStartPosition) {
    for (auto [mode, longSoundMs] : kModes) {
        SCOPED_TRACE(mode);
        audio.setLongSoundMs(longSoundMs);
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
}

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST_F(GstSoundTest, ManySoundsAtOnceEachAdvanceAndEndAndAStoppedOneLeavesTheOthers) {
    // Twenty effects of different lengths (1.5 s to 2.4 s), all loaded and played at once: more than
    // decode at a time, and more than a thread each would allow.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(tone::write(sim.root() / "install" / ("fx" + std::to_string(i) + ".ogg"), 65 + i,
                                300 + 40 * i, true));
    spinFor(700);  // GStreamer's idle pool threads go after half a second
    int before = threadCount();
    std::vector<std::shared_ptr<rt::Sound>> sounds;
    std::vector<std::shared_ptr<rt::SoundChannel>> channels;
    std::vector<rt::Listener> listeners;
    std::vector<int> completed(20, 0);
    int loaded = 0;
    for (int i = 0; i < 20; ++i) {
        auto sound = audio.createSound();
        listeners.push_back(sound->on(rt::Event::COMPLETE, [&loaded](rt::Event&) { ++loaded; }));
        sound->load(rt::fromUtf8("fx" + std::to_string(i) + ".ogg"), 10000);
        auto ch = sound->play(0, 1);
        ASSERT_TRUE(ch);
        listeners.push_back(
            ch->on(rt::SoundChannel::SOUND_COMPLETE, [&completed, i](rt::Event&) { ++completed[i]; }));
        sounds.push_back(std::move(sound));
        channels.push_back(std::move(ch));
    }
    EXPECT_TRUE(spinUntil([&] {
        return std::all_of(channels.begin(), channels.end(), [](auto& ch) { return ch->position() > 50; });
    }));
    // Loaded, they hold no thread: while they play, the mixer's is the one more.
    EXPECT_TRUE(spinUntil([&] { return loaded == 20; }));
    spinFor(700);
    EXPECT_LE(threadCount() - before, 2);

    // Stopped: it keeps its position and is not completed; the others play on to their ends.
    auto isStopped = [](int i) { return i == 17 || i == 19; };  // the longest two
    double stoppedAt[] = {0, 0};
    for (int i : {17, 19}) {
        ASSERT_EQ(completed[i], 0);
        channels[i]->stop();
        stoppedAt[i == 19] = channels[i]->position();
    }
    std::vector<double> mid;
    for (auto& ch : channels) mid.push_back(ch->position());
    spinFor(100);
    for (int i = 0; i < 20; ++i) {
        if (!isStopped(i) && !completed[i]) {
            EXPECT_GT(channels[i]->position(), mid[i] + 40) << i;
        }
    }
    EXPECT_TRUE(spinUntil([&] { return std::count(completed.begin(), completed.end(), 1) == 18; }, 4000));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(completed[i], isStopped(i) ? 0 : 1) << i;
        if (!isStopped(i)) {
            EXPECT_NEAR(channels[i]->position(), sounds[i]->length(), 5) << i;
        }
    }
    EXPECT_DOUBLE_EQ(channels[17]->position(), stoppedAt[0]);
    EXPECT_DOUBLE_EQ(channels[19]->position(), stoppedAt[1]);

    // Long after the last sound, the output has gone quiet; a play starts it again.
    spinFor(2500);
    auto again = sounds[0]->play(0, 1);
    int done = 0;
    auto l = again->on(rt::SoundChannel::SOUND_COMPLETE, [&](rt::Event&) { ++done; });
    EXPECT_TRUE(spinUntil([&] { return done == 1; }, 3000));
    EXPECT_NEAR(again->position(), sounds[0]->length(), 5);
}

// What the output plays: the level (RMS) of each channel over the buffers of the last `ms`.
struct Tap {
    struct Level {
        Clock::time_point at;
        double left, right;
    };
    std::mutex mu;
    std::vector<Level> levels;

    static void handoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
        auto* tap = static_cast<Tap*>(data);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
        auto* s = reinterpret_cast<const std::int16_t*>(map.data);
        std::size_t frames = map.size / 4;
        double l = 0, r = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            l += double(s[2 * i]) * s[2 * i];
            r += double(s[2 * i + 1]) * s[2 * i + 1];
        }
        gst_buffer_unmap(buffer, &map);
        std::lock_guard<std::mutex> lock(tap->mu);
        tap->levels.push_back({Clock::now(), std::sqrt(l / double(frames)), std::sqrt(r / double(frames))});
    }
    std::pair<double, double> last(int ms) {
        std::lock_guard<std::mutex> lock(mu);
        auto from = Clock::now() - std::chrono::milliseconds(ms);
        double l = 0, r = 0;
        int n = 0;
        for (auto& x : levels)
            if (x.at >= from) l += x.left, r += x.right, ++n;
        return {n ? l / n : -1, n ? r / n : -1};
    }
};

TEST_F(GstSoundTest, TheOutputPlaysEachChannelAtItsVolumeAndStopsWithIt) {
    Tap tap;
    audio.setOutputSink([&tap] {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
        g_signal_connect(sink, "handoff", G_CALLBACK(&Tap::handoff), &tap);
        return sink;
    });
    auto sound = loaded();  // a mono tone at 0.8 of full scale: RMS 0.8 × 32767 / √2
    auto ch = sound->play(0, 1);
    spinFor(250);
    auto [full, fullRight] = tap.last(100);
    EXPECT_NEAR(full, 0.8 * 32767 / std::sqrt(2.0), 1000);
    EXPECT_NEAR(fullRight, full, 1);  // on both sides

    ch->setVolume(0.25);
    spinFor(150);
    EXPECT_NEAR(tap.last(100).first / full, 0.25, 0.02);

    ch->stop();
    spinFor(100);
    EXPECT_LT(tap.last(50).first, 1);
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
