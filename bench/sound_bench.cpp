// Request-to-playing time of an effect on the desktop's sound service, beside a bare GStreamer
// seek-and-play on a prerolled playbin, then the cost of many sounds at once. A plain program (the figure
// is a ratio taken in one run):
//
//   bench_sound_bench [rounds=60] [seconds=3]
//
// Concurrent sounds: N distinct Ogg Vorbis effects, each loaded as its own sound and played in a loop;
// over `seconds` of the loop the process's threads (/proc/self/task, the most seen) and its CPU
// (getrusage). Each N runs in a fresh process (this program again, "concurrent N seconds folder"), so
// that one count does not inherit another's threads.
//
// "Playing" is the pipeline's state reaching PLAYING. Sound goes to the clock-synchronised fake sink
// (PELMO_AUDIO=none is implied), so the figures do not depend on the machine's audio device.
#include <glib.h>
#include <gst/gst.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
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

// Turns the loop without sleeping until `done` holds: the wait adds nothing to what it measures.
void until(const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::seconds(5);
    while (!done() && Clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

void spin(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
}

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string loadAverage() {
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) != 3) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", l[0], l[1], l[2]);
    return text;
}

// Turns the loop for `ms` without polling, as a running application does between events; `sample` runs
// every `sampleEveryMs` meanwhile.
gboolean quitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}
gboolean runSample(gpointer f) {
    (*static_cast<std::function<void()>*>(f))();
    return G_SOURCE_CONTINUE;
}
void runLoop(int ms, int sampleEveryMs = 0, std::function<void()> sample = {}) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(guint(ms), quitLoop, loop);
    guint tick = sample ? g_timeout_add(guint(sampleEveryMs), runSample, &sample) : 0;
    g_main_loop_run(loop);
    if (tick) g_source_remove(tick);
    g_main_loop_unref(loop);
}

// One child: n sounds looping at once, measured over `seconds`.
int concurrent(int n, int seconds, const fs::path& folder) {
    gst_init(nullptr, nullptr);
    rt::sim::SimPlatform sim;
    rt::desktop::GstAudio audio(folder, rt::desktop::GstAudio::Output::Headless);
    int before = threadCount();
    std::vector<std::shared_ptr<rt::Sound>> sounds;
    std::vector<std::shared_ptr<rt::SoundChannel>> channels;
    for (int i = 0; i < n; ++i) {
        auto sound = audio.createSound();
        sound->load(rt::fromUtf8("fx" + std::to_string(i) + ".ogg"), 10000);
        channels.push_back(sound->play(0, 99999));
        sounds.push_back(std::move(sound));
    }
    // Loaded and playing: the most threads while they load, and when the last position starts moving.
    int loading = threadCount();
    double allPlaying = -1;
    auto t00 = Clock::now();
    runLoop(1500, 10, [&] {
        loading = std::max(loading, threadCount());
        if (allPlaying < 0 &&
            std::all_of(channels.begin(), channels.end(), [](auto& c) { return c && c->position() > 0; }))
            allPlaying = msSince(t00);
    });
    std::vector<double> from;
    for (auto& c : channels) from.push_back(c ? c->position() : -1);
    int most = threadCount();
    double cpu0 = cpuSeconds();
    auto t0 = Clock::now();
    runLoop(seconds * 1000, 100, [&] { most = std::max(most, threadCount()); });
    double cpu = cpuSeconds() - cpu0;
    double wall = msSince(t0) / 1000;
    int moving = 0;
    for (std::size_t i = 0; i < channels.size(); ++i)
        if (channels[i] && channels[i]->position() != from[i]) ++moving;
    std::printf(
        "concurrent %d: threads %d (%d before the first sound, %d at most while loading), cpu %.1f %% core, "
        "%d/%d positions moving (all after %.0f ms), load %s\n",
        n, most, before, loading, 100 * cpu / wall, moving, n, allPlaying, loadAverage().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "concurrent") == 0)
        return concurrent(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    int rounds = argc > 1 ? std::atoi(argv[1]) : 60;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
    gst_init(nullptr, nullptr);
    rt::sim::SimPlatform sim;
    fs::path install = sim.root() / "install";
    fs::create_directories(install);
    if (!tone::write(install / "fx.wav", 86)) return 1;

    // Bare GStreamer: one playbin prerolled on the file; each round a flushing seek to 0 and PLAYING.
    std::vector<double> bare, bareHeard;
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
            until([&] {
                gint64 pos = 0;
                return gst_element_query_position(bin, GST_FORMAT_TIME, &pos) && pos > 0;
            });
            bareHeard.push_back(msSince(t0));
            spin(20);
            gst_element_set_state(bin, GST_STATE_PAUSED);
            gst_element_get_state(bin, nullptr, nullptr, 5 * GST_SECOND);
        }
        gst_element_set_state(bin, GST_STATE_NULL);
        gst_object_unref(bin);
    }

    rt::desktop::GstAudio audio(install, rt::desktop::GstAudio::Output::Headless);
    // "Playing" for a channel of the mixer: its first samples are mixed into the output's next period, the
    // counterpart of a prerolled pipeline at PLAYING. "Heard": its position has left its start, that is the
    // sink plays those samples (the bare pipeline's counterpart: its position left 0).
    auto playing = [](const std::shared_ptr<rt::SoundChannel>& ch) {
        auto c = std::static_pointer_cast<rt::desktop::GstChannel>(ch);
        until([&] { return c->sounding(); });
    };
    // Load and first play of a new sound, then the first play of a loaded one.
    std::vector<double> first, restart, heard, cold;
    for (int i = 0; i < std::max(1, rounds / 4); ++i) {
        auto sound = audio.createSound();
        bool loaded = false;
        auto l = sound->on(rt::Event::COMPLETE, [&](rt::Event&) { loaded = true; });
        auto tc = Clock::now();
        sound->load(u"fx.wav", 10000);
        auto ch = sound->play(0, 1);
        playing(ch);
        cold.push_back(msSince(tc));
        ch->stop();
        until([&] { return loaded; });
        spin(20 + std::rand() % 20);
        auto t0 = Clock::now();
        ch = sound->play(0, 1);
        playing(ch);
        first.push_back(msSince(t0));
        spin(20);
        ch->stop();
    }
    // An effect asked for again and again while it plays, as a game's clicks and hits are.
    {
        auto sound = audio.createSound();
        sound->load(u"fx.wav", 10000);
        spin(50);
        auto ch = sound->play(0, 1);
        spin(30);
        for (int i = 0; i < rounds; ++i) {
            auto t1 = Clock::now();
            ch->stop();
            ch = sound->play(0, 1);
            playing(ch);
            restart.push_back(msSince(t1));
            until([&] { return ch->position() > 0; });
            heard.push_back(msSince(t1));
            spin(20 + std::rand() % 20);  // requests come at any point of the output's period
        }
        ch->stop();
    }

    double b = median(bare), bh = median(bareHeard);
    std::printf("bare seek-and-play (prerolled playbin)   median %.3f ms\n", b);
    std::printf("bare seek-and-play to its position moving  median %.3f ms\n", bh);
    std::printf("load + play (new sound, request to playing) median %.3f ms\n", median(cold));
    std::printf("first play of a loaded effect            median %.3f ms   ratio %.2f\n", median(first),
                median(first) / b);
    std::printf("restart of a playing effect (stop+play)  median %.3f ms   ratio %.2f (goal <= 1.2)\n",
                median(restart), median(restart) / b);
    std::printf("restart to its position moving (heard)   median %.3f ms   ratio %.2f\n", median(heard),
                median(heard) / bh);
    std::fflush(stdout);

    // 100 distinct 1.5 s effects, made once for all the children.
    for (int i = 0; i < 100; ++i)
        if (!tone::write(install / ("fx" + std::to_string(i) + ".ogg"), 65, 300 + 7 * i, true)) return 1;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (int n : {1, 10, 100}) {
        std::string command = "'" + self + "' concurrent " + std::to_string(n) + " " +
                              std::to_string(seconds) + " '" + install.string() + "'";
        if (std::system(command.c_str()) != 0) return 1;
    }
    return 0;
}
