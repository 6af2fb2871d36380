// Request-to-playing time of an effect on the desktop's sound service, beside a bare GStreamer
// seek-and-play on a prerolled playbin. A plain program (the figure is a ratio taken in one run):
//
//   bench_sound_bench [rounds=60]
//
// "Playing" is the pipeline's state reaching PLAYING. Sound goes to the clock-synchronised fake sink
// (PELMO_AUDIO=none is implied), so the figures do not depend on the machine's audio device.
#include <glib.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop/sound.h"
#include "platform/sim/sim_platform.h"
#include "tests/desktop_live/tone.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void waitPlaying(GstElement* bin) {
    GstState cur = GST_STATE_NULL;
    gst_element_get_state(bin, &cur, nullptr, 5 * GST_SECOND);
}

void spin(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 60;
    gst_init(nullptr, nullptr);
    rt::sim::SimPlatform sim;
    fs::path install = sim.root() / "install";
    fs::create_directories(install);
    if (!tone::write(install / "fx.wav", 86)) return 1;

    // Bare GStreamer: one playbin prerolled on the file; each round a flushing seek to 0 and PLAYING.
    std::vector<double> bare;
    {
        GstElement* bin = gst_element_factory_make("playbin", nullptr);
        std::string uri = "file://" + (install / "fx.wav").string();
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", TRUE, nullptr);
        g_object_set(bin, "uri", uri.c_str(), "audio-sink", sink, "video-sink",
                     gst_element_factory_make("fakesink", nullptr), nullptr);
        gst_element_set_state(bin, GST_STATE_PAUSED);
        gst_element_get_state(bin, nullptr, nullptr, 5 * GST_SECOND);
        for (int i = 0; i < rounds; ++i) {
            auto t0 = Clock::now();
            gst_element_seek_simple(bin, GST_FORMAT_TIME,
                                    GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
            gst_element_set_state(bin, GST_STATE_PLAYING);
            waitPlaying(bin);
            bare.push_back(msSince(t0));
            spin(20);
            gst_element_set_state(bin, GST_STATE_PAUSED);
            gst_element_get_state(bin, nullptr, nullptr, 5 * GST_SECOND);
        }
        gst_element_set_state(bin, GST_STATE_NULL);
        gst_object_unref(bin);
    }

    rt::desktop::GstAudio audio(install, rt::desktop::GstAudio::Output::Headless);
    // Load and first play of a new sound, then the first play of a loaded one.
    std::vector<double> first, restart, cold;
    for (int i = 0; i < std::max(1, rounds / 4); ++i) {
        auto sound = std::static_pointer_cast<rt::desktop::GstSound>(audio.createSound());
        bool loaded = false;
        auto l = sound->on(rt::Event::COMPLETE, [&](rt::Event&) { loaded = true; });
        auto tc = Clock::now();
        sound->load(u"fx.wav", 10000);
        auto ch = std::static_pointer_cast<rt::desktop::GstChannel>(sound->play(0, 1));
        waitPlaying(ch->pipeline());
        cold.push_back(msSince(tc));
        ch->stop();
        while (!loaded) spin(1);
        spin(20);
        auto t0 = Clock::now();
        ch = std::static_pointer_cast<rt::desktop::GstChannel>(sound->play(0, 1));
        waitPlaying(ch->pipeline());
        first.push_back(msSince(t0));
        spin(20);
        ch->stop();
    }
    // An effect asked for again and again while it plays, as a game's clicks and hits are.
    {
        auto sound = std::static_pointer_cast<rt::desktop::GstSound>(audio.createSound());
        sound->load(u"fx.wav", 10000);
        spin(50);
        auto ch = std::static_pointer_cast<rt::desktop::GstChannel>(sound->play(0, 1));
        spin(30);
        for (int i = 0; i < rounds; ++i) {
            auto t1 = Clock::now();
            ch->stop();
            ch = std::static_pointer_cast<rt::desktop::GstChannel>(sound->play(0, 1));
            waitPlaying(ch->pipeline());
            restart.push_back(msSince(t1));
            spin(30);
        }
        std::printf("pipelines of the restarted effect: %zu\n", sound->pipelineCount());
        ch->stop();
    }

    double b = median(bare);
    std::printf("bare seek-and-play (prerolled playbin)   median %.3f ms\n", b);
    std::printf("load + play (new sound, request to playing) median %.3f ms\n", median(cold));
    std::printf("first play of a loaded effect            median %.3f ms   ratio %.2f\n", median(first),
                median(first) / b);
    std::printf("restart of a playing effect (stop+play)  median %.3f ms   ratio %.2f (goal <= 1.2)\n",
                median(restart), median(restart) / b);
    return 0;
}
