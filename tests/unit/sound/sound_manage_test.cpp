#include <gtest/gtest.h>

#include <cmath>

#include "pelmo/main/SoundManage.h"
#include "platform/sim/sim_platform.h"

using pelmo::SoundItem;
using pelmo::SoundManage;
using rt::sim::SimChannel;

namespace {

class SoundManageTest : public ::testing::Test {
protected:
    void SetUp() override { SoundManage::reset(); }
    void TearDown() override { SoundManage::reset(); }

    static rt::Value request(const char16_t* url, std::optional<int> loop = std::nullopt) {
        auto r = rt::Value::record({{u"url", url}});
        if (loop) r.asRecord().set(u"loop", *loop);
        return r;
    }
    std::shared_ptr<SimChannel> channelOf(const char16_t* url, std::size_t i = std::size_t(-1)) {
        auto s = sim.audio().soundFor(url);
        if (!s || s->channels().empty()) return nullptr;
        return i == std::size_t(-1) ? s->channels().back() : s->channels().at(i);
    }
    std::vector<std::string> plays() {
        std::vector<std::string> out;
        for (const auto& l : sim.audio().log())
            if (l.rfind("play ", 0) == 0 || l.rfind("stop ", 0) == 0 || l.rfind("load ", 0) == 0)
                out.push_back(l);
        return out;
    }

    rt::sim::SimPlatform sim;
    SoundManage& sm = SoundManage::e;
};

// The volume set at each virtual time, from the time `from` on.
std::vector<std::pair<double, double>> volumesFrom(const SimChannel& ch, double from) {
    std::vector<std::pair<double, double>> out;
    for (auto [t, v] : ch.volumeHistory())
        if (t >= from) out.emplace_back(t, v);
    return out;
}

}  // namespace

TEST_F(SoundManageTest, RampsStepByTwoHundredthsAtTheirPeriodsUntilTheTargetOrTheEndTimer) {
    // Each row: a ramp on a fresh background item, its spike, where it starts, and how it must end.
    struct Row {
        const char* name;
        bool fadeIn;
        double spike;
        double startVolume;
        double period, lastTick;  // ms
        double endVolume;
        bool stopped;
    };
    const Row rows[] = {
        // 4000 ms in, 80 ms steps: 50 steps of 0.02 reach 1 at the end timer's instant.
        {"fade-in", true, 0.02, 0, 80, 4000, 1, false},
        // Half the step: the end timer ends the ramp halfway.
        {"fade-in cut by its end timer", true, 0.01, 0, 80, 4000, 0.5, false},
        // 1500 ms out, 30 ms steps, stopping at silence.
        {"fade-out", false, 0.02, 1, 30, 1500, 0, true},
        // From half volume the fade-out is silent after 25 steps, before its end timer.
        {"fade-out from half volume", false, 0.02, 0.5, 30, 750, 0, true},
        // The end timer stops the channel whatever its volume.
        {"fade-out cut by its end timer", false, 0.01, 1, 30, 1500, 0.5, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto item = std::make_shared<SoundItem>(true);
        item->spike = r.spike;
        auto sound = sim.audio().createSound();
        sound->load(u"www/ramp.mp3", 10000);
        auto ch = std::dynamic_pointer_cast<SimChannel>(sound->play(0, 1000));
        ch->setVolume(r.startVolume);
        double t0 = sim.clock().time();
        std::size_t before = ch->volumeHistory().size();
        if (r.fadeIn)
            item->setSoundAdd(ch, 4000);
        else
            item->setSoundLess(ch, 1500);
        sim.clock().advance(5000);

        std::vector<std::pair<double, double>> history(ch->volumeHistory().begin() + long(before),
                                                       ch->volumeHistory().end());
        if (r.fadeIn) {
            ASSERT_FALSE(history.empty());
            EXPECT_EQ(history.front(), std::make_pair(t0, 0.0));  // silent at once
            history.erase(history.begin());
        }
        ASSERT_FALSE(history.empty());
        for (std::size_t i = 0; i < history.size(); ++i) {
            EXPECT_DOUBLE_EQ(history[i].first, t0 + r.period * double(i + 1)) << i;
            double expected = r.startVolume + (r.fadeIn ? 1 : -1) * r.spike * double(i + 1);
            EXPECT_NEAR(history[i].second, std::clamp(expected, 0.0, 1.0), 1e-9) << i;
        }
        EXPECT_DOUBLE_EQ(history.back().first, t0 + r.lastTick);
        EXPECT_NEAR(ch->volume(), r.endVolume, 1e-9);
        EXPECT_EQ(!ch->playing(), r.stopped);
        if (r.stopped) {
            EXPECT_DOUBLE_EQ(ch->position(), r.lastTick);
        }
        EXPECT_FALSE(item->ramping());
        sim.clock().advance(1000);
        EXPECT_EQ(volumesFrom(*ch, t0 + 5001).size(), 0u);  // nothing ticks after the end
    }
}

TEST_F(SoundManageTest, RampEdgesOfAMissingChannelAndAZeroDuration) {
    auto item = std::make_shared<SoundItem>(true);
    item->setSoundAdd(nullptr, 4000);
    item->setSoundLess(nullptr, 1500);
    EXPECT_FALSE(item->ramping());
    EXPECT_EQ(sim.clock().timerCount(), 0u);

    auto sound = sim.audio().createSound();
    sound->load(u"www/x.mp3", 0);
    auto ch = std::dynamic_pointer_cast<SimChannel>(sound->play(0, 1));
    item->setSoundAdd(ch, 4000);
    sim.clock().advance(400);
    item->setSoundAdd(ch, 0);  // cancels the running ramp and leaves the volume where it is
    EXPECT_FALSE(item->ramping());
    double v = ch->volume();
    sim.clock().advance(1000);
    EXPECT_DOUBLE_EQ(ch->volume(), v);
    EXPECT_TRUE(ch->playing());
    item->setSoundLess(ch, 0);  // stops at once
    EXPECT_FALSE(ch->playing());
}

TEST_F(SoundManageTest, BackgroundMusicCrossFadesAndARestartCancelsItsFadeOut) {
    sm.playLocalBackSound(request(u"www/a.mp3", 3));
    sim.clock().advance(4000);
    auto a1 = channelOf(u"www/a.mp3");
    ASSERT_TRUE(a1);
    EXPECT_EQ(a1->plays(), 3);
    EXPECT_NEAR(a1->volume(), 1, 1e-9);

    // B while A plays: A fades out over 1500 ms while B fades in over 4000 ms, at the same time.
    sm.playLocalBackSound(request(u"www/b.mp3"));
    auto b = channelOf(u"www/b.mp3");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->plays(), 1);  // no loop: a repeat count of 0 (one play)
    sim.clock().advance(750);
    EXPECT_NEAR(a1->volume(), 0.5, 1e-9);
    EXPECT_NEAR(b->volume(), 0.18, 1e-9);  // 9 steps of 80 ms
    EXPECT_EQ(sm.bgSoundItem, sm.bgList.at(u"www/b.mp3"));

    // A again while it is still fading out: the fade-out ends, A starts over from 0 with a new fade-in.
    sm.playLocalBackSound(request(u"www/a.mp3", 7));
    auto a2 = channelOf(u"www/a.mp3");
    ASSERT_NE(a1, a2);
    EXPECT_FALSE(a1->playing());
    EXPECT_DOUBLE_EQ(a2->startMs(), 0);
    EXPECT_EQ(a2->plays(), 3);  // the loop of the request that made the item
    EXPECT_DOUBLE_EQ(a2->volume(), 0);
    sim.clock().advance(1500);
    EXPECT_TRUE(a2->playing());
    EXPECT_NEAR(a2->volume(), 18 * 0.02, 1e-9);
    EXPECT_FALSE(b->playing());  // B faded out meanwhile
    EXPECT_EQ(sm.bgSoundItem, sm.bgList.at(u"www/a.mp3"));
    EXPECT_EQ(sm.bgList.size(), 2u);
    EXPECT_EQ(sim.audio().sounds().size(), 2u);  // each address loaded once
}

TEST_F(SoundManageTest, PauseAndResumeFollowTheBackgroundItemsPosition) {
    // Each row: when the music pauses and when it resumes, in ms after it started; the position a
    // resume starts from is where the pause stopped it.
    struct Row {
        double pauseAt, resumeAt;
    };
    const Row rows[] = {{1000, 1000}, {2500, 9000}, {4200, 4300}};
    for (const auto& r : rows) {
        SoundManage::reset();
        sim.audio().clearLog();
        const char16_t* url = u"www/music.mp3";
        sm.playLocalBackSound(request(url, 99999));
        auto sound = sim.audio().soundFor(url);
        double t0 = sim.clock().time();
        sim.clock().advance(r.pauseAt);
        sm.pauseMusic(false);
        auto paused = channelOf(url);
        EXPECT_FALSE(paused->playing());
        EXPECT_DOUBLE_EQ(paused->position(), r.pauseAt);
        sim.clock().advance(r.resumeAt - r.pauseAt);
        sm.pauseMusic(true);
        auto resumed = channelOf(url);
        ASSERT_NE(resumed, paused);
        EXPECT_DOUBLE_EQ(resumed->startMs(), r.pauseAt);
        EXPECT_EQ(resumed->plays(), 99999);
        EXPECT_DOUBLE_EQ(resumed->volume(), 1);  // no fade on a resume
        sim.clock().advance(100);
        EXPECT_DOUBLE_EQ(resumed->position(), r.pauseAt + 100);
        EXPECT_EQ(sim.audio().playingChannels().size(), 1u);
        (void)t0;
        (void)sound;
        SoundManage::e.stopBackSound();
        sim.clock().advance(2000);
    }
}

TEST_F(SoundManageTest, PauseRules) {
    // Before any background music: nothing.
    sm.pauseMusic(false);
    sm.pauseMusic(true);
    EXPECT_TRUE(sim.audio().log().empty());

    // While playing, a resume continues from the current position on a single channel.
    sm.playLocalBackSound(request(u"www/m.mp3", 5));
    sim.clock().advance(1200);
    sm.pauseMusic(true);
    auto ch = channelOf(u"www/m.mp3");
    EXPECT_DOUBLE_EQ(ch->startMs(), 1200);
    EXPECT_EQ(sim.audio().playingChannels().size(), 1u);

    // After stopBackSound a resume does not restart the music.
    sm.stopBackSound();
    sim.clock().advance(1500);
    EXPECT_TRUE(sim.audio().playingChannels().empty());
    sm.pauseMusic(false);
    sm.pauseMusic(true);
    EXPECT_TRUE(sim.audio().playingChannels().empty());

    // Effects are not paused with the application.
    sm.playLocalSound(request(u"www/fx.mp3", 1));
    sm.pauseMusic(false);
    EXPECT_EQ(sim.audio().playingChannels().size(), 1u);
}

TEST_F(SoundManageTest, EffectsKeepOneCopyPerAddressAndOverlapAcrossAddresses) {
    sm.playLocalSound(request(u"www/a.mp3", 2));
    sim.clock().advance(100);
    sm.playLocalSound(request(u"www/b.mp3"));
    sim.clock().advance(100);
    sm.playLocalSound(request(u"www/a.mp3", 9));  // restarts A; its first loop stays
    EXPECT_EQ(plays(), (std::vector<std::string>{
                           "load www/a.mp3 10000",
                           "play www/a.mp3 0 2",
                           "load www/b.mp3 10000",
                           "play www/b.mp3 0 0",
                           "stop www/a.mp3 200",
                           "play www/a.mp3 0 2",
                       }));
    auto a = channelOf(u"www/a.mp3");
    EXPECT_DOUBLE_EQ(a->volume(), 1);  // full volume, no ramp
    EXPECT_EQ(sim.clock().timerCount(), 0u);
    EXPECT_EQ(sim.audio().playingChannels().size(), 2u);  // one A and one B

    sim.audio().clearLog();
    sm.stopSound();  // every effect at once
    EXPECT_TRUE(sim.audio().playingChannels().empty());
    EXPECT_EQ(sim.audio().log().size(), 2u);
}

TEST_F(SoundManageTest, AMissingFileIsLoggedOnceAndStaysSilentOnEveryLaterRequest) {
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "effect");
        SoundManage::reset();
        const char16_t* url = background ? u"www/missing-bg.mp3" : u"www/missing.mp3";
        auto play = [&] {
            if (background)
                sm.playLocalBackSound(request(url));
            else
                sm.playLocalSound(request(url));
        };
        play();
        sim.clearLog();
        sim.audio().soundFor(url)->failLoad();
        auto& items = background ? sm.bgList : sm.list;
        EXPECT_EQ(items.at(url)->music, nullptr);
        // One line says which sound and why.
        const std::string said = "sound: " + rt::toUtf8(url) +
                                 " cannot be played: Error #2032: Stream Error. URL: " + rt::toUtf8(url);
        EXPECT_EQ(sim.logLines(), std::vector<std::string>{said});

        sim.audio().clearLog();
        play();
        play();
        sm.pauseMusic(false);
        sm.pauseMusic(true);
        for (const auto& line : sim.audio().log()) EXPECT_NE(line.rfind("play ", 0), 0u) << line;
        EXPECT_EQ(items.size(), 1u);
        EXPECT_EQ(sim.logLines().size(), 1u);
    }
}

TEST_F(SoundManageTest, PlayMusicClosesTheStreamStillLoadingAndIgnoresOneThatFinished) {
    auto item = std::make_shared<SoundItem>(false);
    item->playMusic(u"www/one.mp3");
    auto first = sim.audio().soundFor(u"www/one.mp3");
    item->playMusic(u"www/two.mp3");  // the first is still loading: closed
    EXPECT_EQ(first->state(), rt::sim::SimSound::State::Closed);
    sim.audio().soundFor(u"www/two.mp3")->completeLoad(3000);
    item->playMusic(u"www/three.mp3");  // closing a finished stream fails, and that is ignored
    EXPECT_TRUE(item->musicIsPlaying);
    EXPECT_EQ(item->music, sim.audio().soundFor(u"www/three.mp3"));

    // A late error of a sound already replaced does not drop the new one.
    first->failLoad();
    EXPECT_TRUE(item->music);
}

TEST_F(SoundManageTest, NoFreeChannelLeavesTheItemWithoutOneAndTheFadesDoNothing) {
    sim.audio().setChannelsAvailable(false);
    sm.playLocalBackSound(request(u"www/m.mp3"));
    auto item = sm.bgList.at(u"www/m.mp3");
    EXPECT_EQ(item->musicChannel, nullptr);
    EXPECT_FALSE(item->ramping());
    sm.pauseMusic(true);
    sm.stopBackSound();
    EXPECT_EQ(sim.clock().timerCount(), 0u);
}
