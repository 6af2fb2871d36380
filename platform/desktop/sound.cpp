/*
 * Plays sounds through GStreamer: playbin decoders turn addresses into samples, and one mixer sums
 * the playing channels into a single output pipeline. Preroll tells a sound's length; a short one
 * is decoded whole into memory its channels share, while a long one, or one of unknown length,
 * gives each channel its own decoder. Loads, plays and bus messages are handled on the main loop,
 * decoding and mixing on GStreamer's threads. The mixer's lock guards the voices, atomics publish
 * a clip's samples, and what the mixer finds out returns to the loop as idle callbacks.
 */
#include "platform/desktop/sound.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/desktop/gobj.h"

namespace rt::desktop {

namespace {

constexpr int kRate = GstAudio::kRate;
constexpr int kPeriod = kRate / 100;       // frames mixed at a time: 10 ms
constexpr int kIdleFrames = 2 * kRate;     // of silence with no voice before the output pauses
constexpr int kStreamBuffers = 64;         // decoded ahead of a streaming channel (a second or more)
constexpr guint kPlayAudioOnly = 0x2;      // playbin flags: the audio stream, no video, subtitles or volume
constexpr gint64 kDeviceBufferUs = 40000;  // an audio device's ring: what a new voice waits behind at most
constexpr gint64 kDeviceLatencyUs = 10000;
static_assert(kRate == 44100, "the caps below say 44100");
constexpr const char* kDecodedCaps = "audio/x-raw,format=S16LE,rate=44100,channels=[1,2],layout=interleaved";
constexpr const char* kOutputCaps =
    "audio/x-raw,format=S16LE,rate=44100,channels=2,layout=interleaved,channel-mask=(bitmask)0x3";

double nsToMs(gint64 ns) { return double(ns) / 1e6; }
// Rounded to the nearest frame: 250 ms is 11025 frames.
std::int64_t msToFrames(double ms) { return std::llround(ms * kRate / 1000); }
double framesToMs(std::int64_t frames) { return double(frames) * 1000 / kRate; }

// A flushing seek; accurate only where a start position asks for it (a seek to 0 is always exact).
void seekTo(GstElement* bin, double ms) {
    // The flush also empties the appsink and clears its end of stream, so the mixer can read on
    // from a stream that had finished.
    auto flags =
        GstSeekFlags(GST_SEEK_FLAG_FLUSH | (ms > 0 ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT));
    gst_element_seek_simple(bin, GST_FORMAT_TIME, flags, gint64(ms * 1e6));
}

std::string messageError(GstMessage* msg) {
    GError* raw = nullptr;
    gst_message_parse_error(msg, &raw, nullptr);
    GErrorPtr error(raw);
    return errorText(error.get());
}

void logLine(const std::string& line) {
    if (rt::Platform::installed()) rt::platform().debugLog(line);
}

// Anything but a clear count of 1 is read as stereo, missing caps included; kDecodedCaps lets no
// more than two channels through.
int capsChannels(GstCaps* caps) {
    int channels = 0;
    if (caps && gst_caps_get_size(caps) > 0)
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &channels);
    return channels == 1 ? 1 : 2;
}

}  // namespace

// ---- Decoded samples and voices --------------------------------------------------------------------

// A clip's samples, written once by its decoding thread while the mixer may already read them: `frames`
// is published after the samples it counts, `complete` after the last of them.
struct Pcm {
    // Set together with capacity and samples in prerolled, before the decoding thread is given
    // this object, and left alone afterwards.
    int channels = 2;
    std::size_t capacity = 0;  // frames; never reallocated, so readers need no lock
    std::unique_ptr<std::int16_t[]> samples;
    std::atomic<std::size_t> frames{0};
    std::atomic<bool> complete{false};
    bool truncated = false;  // longer than its duration said; read once complete
};

// Where the output's frame `out` showed the sound's frame `src`, and whether it went on from there.
struct Anchor {
    std::int64_t out = 0;
    std::int64_t src = 0;
    bool moving = false;
};

// One channel as the mixer sees it. Everything below the first block is the mixer's lock's.
struct Voice {
    std::shared_ptr<Pcm> pcm;    // a clip's samples; null for a stream
    GstElement* sink = nullptr;  // a stream's appsink (its channel's decoder owns it)
    std::int64_t startFrame = 0;
    std::weak_ptr<GstChannel> channel;

    // Repetitions left, the current one included: 1 plays the sound once.
    int remaining = 1;
    std::int64_t cursor = 0;  // the next frame of the sound
    float volume = 1;
    float applied = 1;       // the volume the last period ended at: a change ramps over one period
    bool held = true;        // not moving now (not started, or waiting for samples)
    bool rewinding = false;  // a stream waits for its seek back to the start
    bool done = false;
    // The output frame of the first moving anchor, -1 until there is one; sounding() asks for it.
    std::int64_t firstOut = -1;
    std::array<Anchor, 32> anchors{};  // a ring; a lookup needs only the last that was played
    // Counts up past the ring's size; the slot is the count modulo 32, so the 33rd anchor
    // overwrites the first.
    std::uint32_t anchorCount = 0;
    // A stream's sample being read.
    GstSample* sample = nullptr;
    GstMapInfo map{};
    std::size_t offset = 0;  // frames of it already mixed
    int sampleChannels = 2;

    // Ties output frame `out` to the present cursor, so a caller that moves the cursor must do so
    // before this call.
    void anchor(std::int64_t out, bool moving) {
        anchors[anchorCount++ % anchors.size()] = {out, cursor, moving};
        if (moving && firstOut < 0) firstOut = out;
    }
    // The map points into the sample's buffer, so it is undone before the reference is given up.
    // The mixer's lock must be held while the mixer still knows the voice.
    void releaseSample() {
        if (!sample) return;
        gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        gst_sample_unref(sample);
        sample = nullptr;
    }
    ~Voice() { releaseSample(); }
};

// ---- Mixer -----------------------------------------------------------------------------------------

// The one output: appsrc ! audioconvert ! audioresample ! sink. Its streaming thread asks for a period at a
// time (need-data) and gets the sum of all voices; what the mixer learns there (a voice ended, a stream wants
// its seek, nothing plays any more) reaches the loop as an idle callback.
class Mixer : public std::enable_shared_from_this<Mixer> {
public:
    explicit Mixer(GstAudio& audio) : audio_(audio) {}
    ~Mixer() { teardown(); }

    // The voice is listed before the output is built or resumed, so that the first period asked
    // for has it, and so that an idle notice still on its way finds the list filled and does not
    // pause the output.
    void add(const std::shared_ptr<Voice>& voice) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            voices_.push_back(voice);
        }
        if (!pipeline_) {
            if (!dead_) build();
        } else if (paused_) {
            paused_ = false;
            gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        }
    }
    // A period is mixed entirely under this lock, so once this returns the mixer no longer reads
    // the voice or its sink, and the decoder behind it may go. It also serves for a voice the
    // mixer has already taken out at its end.
    void remove(const std::shared_ptr<Voice>& voice) {
        std::lock_guard<std::mutex> lock(mu_);
        voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
        voice->releaseSample();
        voice->done = true;
    }
    void setVolume(Voice& voice, double v) {
        std::lock_guard<std::mutex> lock(mu_);
        voice.volume = float(v);
    }
    // Called after the seek was made. Until then the flag keeps the mixer from taking the old end
    // of stream for the end of another repetition.
    void rewound(Voice& voice) {
        std::lock_guard<std::mutex> lock(mu_);
        voice.rewinding = false;
    }
    double cursorMs(const Voice& voice) {
        std::lock_guard<std::mutex> lock(mu_);
        return framesToMs(voice.cursor);
    }
    bool sounding(const Voice& voice) {
        std::lock_guard<std::mutex> lock(mu_);
        return voice.firstOut >= 0;
    }

    // The output frame the sink is playing now.
    std::int64_t playedFrame() {
        gint64 pos = 0;
        // The position counts from 0 in each pipeline built, and base_ turns it into a frame of
        // the whole output: with base_ 44100 and a position of 0.5 s the frame is 66150.
        if (pipeline_ && gst_element_query_position(pipeline_, GST_FORMAT_TIME, &pos) && pos >= 0)
            return base_ + std::int64_t(gst_util_uint64_scale_int(guint64(pos), kRate, GST_SECOND));
        // Without a pipeline or a position, the frame at which the latest pipeline began.
        return base_;
    }
    // Where the voice is in its sound at the frame being played; `before` until its first sample plays.
    double positionMs(const Voice& voice, double before) {
        // Asked before the lock is taken, so that the query does not hold up the mixing thread.
        std::int64_t played = playedFrame();
        std::lock_guard<std::mutex> lock(mu_);
        const Anchor* best = nullptr;
        std::size_t n = std::min<std::size_t>(voice.anchorCount, voice.anchors.size());
        // The latest anchor already played decides. With a moving anchor {out 100, src 0} and a
        // held one {out 500, src 400}, played frame 300 gives sound frame 200, and played frame
        // 900 gives 400. Anchors ahead of the sink are passed over.
        for (std::size_t i = 0; i < n; ++i) {
            const Anchor& a = voice.anchors[i];
            if (a.out <= played && (!best || a.out > best->out)) best = &a;
        }
        if (!best) return before;
        return framesToMs(best->moving ? best->src + (played - best->out) : best->src);
    }

private:
    // Something the mixing thread found out, on its way to the loop. The references are weak: a
    // channel or mixer that is gone by then is simply not called.
    struct Notice {
        enum Kind { Ended, Rewind, Idle } kind;
        std::weak_ptr<GstChannel> channel;
        // For Ended, the output frame at which the sound ended; 0 for the other kinds.
        std::int64_t frame = 0;
        std::weak_ptr<Mixer> mixer;
    };

    void build() {
        GstElement* pipeline = gst_pipeline_new("pelmo-sound-output");
        GstElement* src = gst_element_factory_make("appsrc", nullptr);
        GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        // After a device failure the fake sink is forced; otherwise a sink maker set on the audio
        // goes before its own choice.
        GstElement* sink = fakeOutput_          ? nullptr
                           : audio_.outputSink_ ? audio_.outputSink_()
                                                : audio_.makeAudioSink();
        if (!sink) sink = fakeSink();
        if (!pipeline || !src || !convert || !resample || !sink) {
            // None of these is in a bin yet, so each still has its floating reference: ref_sink
            // takes that over and the unref frees the element.
            for (GstElement* e : {pipeline, src, convert, resample, sink})
                if (e) gst_object_unref(gst_object_ref_sink(e));
            logLine("sound: no output (are GStreamer's base plugins installed?)");
            dead_ = true;
            return;
        }
        GstCaps* caps = gst_caps_from_string(kOutputCaps);
        // The time format goes with the timestamps needData writes, and appsrc raises need-data
        // only while emit-signals is on.
        g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "stream-type", 0, "emit-signals", TRUE,
                     nullptr);
        gst_caps_unref(caps);
        // The bare pointer holds because the mixer's destructor stops the pipeline's threads
        // through teardown before its members go.
        g_signal_connect(src, "need-data", G_CALLBACK(&Mixer::needData), this);
        // A device's sink buffers 200 ms by default; everything a voice starts waits behind it.
        g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(&Mixer::tuneSink), nullptr);
        // Added after tuneSink is connected. The signal also reports elements inside nested bins,
        // which is how the device sink that autoaudiosink makes for itself gets tuned.
        gst_bin_add_many(GST_BIN(pipeline), src, convert, resample, sink, nullptr);
        gst_element_link_many(src, convert, resample, sink, nullptr);
        GstBus* bus = gst_element_get_bus(pipeline);
        watch_ = gst_bus_add_watch(bus, &Mixer::onMessage, this);
        gst_object_unref(bus);
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Output frames go on counting from one pipeline to the next: after 88200 frames
            // written, a new pipeline has base 88200 and its first buffer gets time 0. Anchors of
            // voices that live through the change stay comparable.
            base_ = written_;  // the new pipeline's time 0
        }
        // Stored before the state change, because fallBack tears down whatever pipeline_ names.
        pipeline_ = pipeline;
        paused_ = false;
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) fallBack("");
    }

    static GstElement* fakeSink() {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (sink) g_object_set(sink, "sync", TRUE, nullptr);  // plays in real time, as a device
        return sink;
    }

    static void tuneSink(GstBin*, GstBin*, GstElement* element, gpointer) {
        // The two properties belong to GstAudioBaseSink; a fakesink lacks them and is passed over.
        if (GST_IS_AUDIO_BASE_SINK(element))
            g_object_set(element, "buffer-time", kDeviceBufferUs, "latency-time", kDeviceLatencyUs, nullptr);
    }

    void teardown() {
        if (!pipeline_) return;
        if (watch_) g_source_remove(watch_);
        watch_ = 0;
        // Going to NULL waits for the streaming thread, so needData does not run after this. The
        // caller must not hold mu_, which needData takes: the two would wait for each other.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }

    // The device failed (unplugged, refused): the voices go on in the fake sink, so they still end.
    void fallBack(const std::string& why) {
        // True when it is the fake sink that failed. There is nothing left to fall back to then,
        // and since build calls this on failure, trying again could go round without end.
        bool again = fakeOutput_;
        teardown();
        if (again) {
            logLine("sound: the output failed" + (why.empty() ? "" : ": " + why));
            dead_ = true;
            return;
        }
        logLine("sound: the output failed" + (why.empty() ? "" : ": " + why) +
                "; playing into a clock-synchronised fake sink from now on");
        fakeOutput_ = true;
        build();
    }

    static gboolean onMessage(GstBus*, GstMessage* msg, gpointer data) {
        auto* self = static_cast<Mixer*>(data);
        if (GST_MESSAGE_TYPE(msg) != GST_MESSAGE_ERROR) return G_SOURCE_CONTINUE;
        // Cleared before fallBack: this source ends by the return value, so teardown must not
        // remove it too, and build stores the new pipeline's watch in the same field.
        self->watch_ = 0;
        self->fallBack(messageError(msg));
        return G_SOURCE_REMOVE;
    }

    // The output's streaming thread.
    static void needData(GstElement* src, guint, gpointer data) {
        auto* self = static_cast<Mixer*>(data);
        // 441 frames of two 16-bit samples, 1764 bytes.
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kPeriod * 2 * sizeof(std::int16_t), nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        std::int64_t at = 0, base = 0;
        {
            std::lock_guard<std::mutex> lock(self->mu_);
            at = self->written_;
            base = self->base_;
            self->mix(reinterpret_cast<std::int16_t*>(map.data), at);
            self->written_ += kPeriod;
        }
        gst_buffer_unmap(buffer, &map);
        guint64 pts = gst_util_uint64_scale_int(guint64(at - base), GST_SECOND, kRate);
        GST_BUFFER_PTS(buffer) = pts;
        // Taken as the difference of two rounded times, so a buffer ends exactly where the next
        // begins and rounding cannot add up to gaps.
        GST_BUFFER_DURATION(buffer) =
            gst_util_uint64_scale_int(guint64(at - base + kPeriod), GST_SECOND, kRate) - pts;
        GstFlowReturn ret = GST_FLOW_OK;
        // The push-buffer signal, unlike gst_app_src_push_buffer, does not take over the caller's
        // reference, so it is released below.
        g_signal_emit_by_name(src, "push-buffer", buffer, &ret);
        gst_buffer_unref(buffer);
        for (auto& n : self->notices_) self->post(std::move(n));
        self->notices_.clear();
    }

    // Called on the mixing thread. The callback gets a weak reference, so a queued notice does not
    // keep the mixer alive.
    void post(Notice notice) {
        notice.mixer = weak_from_this();
        // The default priority, above that of ordinary idle work, keeps a busy loop from putting
        // off the end of a sound.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* n = static_cast<Notice*>(data);
                if (n->kind == Notice::Idle) {
                    if (auto m = n->mixer.lock()) m->pauseIfIdle();
                } else if (auto ch = n->channel.lock()) {
                    if (n->kind == Notice::Ended)
                        ch->ended(n->frame);
                    else
                        ch->rewindStream();
                }
                return G_SOURCE_REMOVE;
            },
            new Notice(std::move(notice)), [](gpointer data) { delete static_cast<Notice*>(data); });
    }

    // Looks at the list again, as a voice may have been added between the notice and this call.
    void pauseIfIdle() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (!voices_.empty()) return;
        }
        if (!pipeline_ || paused_) return;
        paused_ = true;
        gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    }

    // Under the lock: one period of all voices from output frame `at`.
    void mix(std::int16_t* out, std::int64_t at) {
        acc_.assign(std::size_t(kPeriod) * 2, 0.f);
        for (std::size_t i = 0; i < voices_.size();) {
            Voice& v = *voices_[i];
            mixVoice(v, at);
            // A finished voice's place is taken by the last one, so i stays put and the moved
            // voice is mixed next. The order of voices means nothing to a sum.
            if (v.done) {
                voices_[i] = std::move(voices_.back());
                voices_.pop_back();
            } else {
                ++i;
            }
        }
        if (voices_.empty()) {
            silent_ += kPeriod;
            // One notice for each stretch of silence, after 88200 frames, which is 200 periods.
            // The next voice resets both the count and the flag.
            if (silent_ >= kIdleFrames && !idleNoticed_) {
                idleNoticed_ = true;
                notices_.push_back({Notice::Idle, {}, 0, {}});
            }
        } else {
            silent_ = 0;
            idleNoticed_ = false;
        }
        // Voices add up in float and are limited only here, so loud ones together saturate instead
        // of wrapping round: 30000 + 10000 gives 32767.
        for (std::size_t i = 0; i < acc_.size(); ++i)
            out[i] = std::int16_t(std::clamp(std::lrint(acc_[i]), -32768L, 32767L));
    }

    // Adds one period of a voice, in several pieces if need be. Each pass finds where the next
    // samples lie and mixes what fits, until the period is full or the voice starves or ends; the
    // voice adds nothing to the rest of the period after an early return.
    void mixVoice(Voice& v, std::int64_t at) {
        // The gain moves in 441 equal steps: from 1 to 0 it falls by 1/441 a frame, which avoids
        // the click of a sudden change.
        const float g0 = v.applied, step = (v.volume - v.applied) / kPeriod;
        v.applied = v.volume;
        int i = 0;
        int emptyTurns = 0;  // repetitions that gave nothing: a start at or past the end
        while (i < kPeriod) {
            const std::int16_t* data = nullptr;
            std::int64_t avail = 0;
            int channels = 2;
            bool atEnd = false;
            if (v.pcm) {
                // Read before the frame count. The other way round, samples published between the
                // two reads would be missing from the count while `complete` was already true, and
                // the clip would end without them.
                bool complete = v.pcm->complete.load(std::memory_order_acquire);
                auto have = std::int64_t(v.pcm->frames.load(std::memory_order_acquire));
                channels = v.pcm->channels;
                if (v.cursor < have) {
                    data = v.pcm->samples.get() + v.cursor * channels;
                    avail = have - v.cursor;
                } else if (complete) {
                    atEnd = true;
                } else {
                    return starve(v, at + i);  // still decoding
                }
            } else if (v.sample) {
                channels = v.sampleChannels;
                data = reinterpret_cast<const std::int16_t*>(v.map.data) + v.offset * std::size_t(channels);
                // What is left of this buffer, in frames: 4096 bytes of stereo hold 1024 frames,
                // and with 1000 of them mixed 24 remain.
                avail = std::int64_t(v.map.size / (sizeof(std::int16_t) * std::size_t(channels)) - v.offset);
                if (avail <= 0) {
                    v.releaseSample();
                    continue;
                }
            } else {
                if (v.rewinding) return starve(v, at + i);
                // Also true for a sample that could not be read; the next pass then asks for the
                // one after it.
                if (takeSample(v)) continue;
                // The appsink reports eos only once its queue is empty, so samples still waiting
                // are not cut off.
                gboolean eos = FALSE;
                g_object_get(v.sink, "eos", &eos, nullptr);
                if (!eos) return starve(v, at + i);
                atEnd = true;
            }
            if (atEnd) {
                // `remaining` counts the repetition that just ended, so 1 becomes 0 and the voice
                // is done. emptyTurns goes back to 0 whenever something is mixed; at the third end
                // in a row without a sample the voice ends even with repetitions left, so a start
                // past the end of a clip cannot keep this loop turning.
                if (--v.remaining > 0 && emptyTurns++ < 2) {
                    if (v.pcm) {
                        // A clip repeats within the same period, without a gap. The cursor moves
                        // first because the anchor records it.
                        v.cursor = v.startFrame;
                        v.anchor(at + i, true);
                        v.held = false;
                        continue;
                    }
                    // The seek is left to the loop, in rewindStream, since this is the output's
                    // own streaming thread and holds the lock. The voice is silent until rewound()
                    // clears the flag.
                    v.rewinding = true;
                    notices_.push_back({Notice::Rewind, v.channel, 0, {}});
                    return starve(v, at + i);
                }
                v.done = true;
                // A held anchor: from this output frame on, the position stays at the end.
                v.anchor(at + i, false);
                notices_.push_back({Notice::Ended, v.channel, at + i, {}});
                return;
            }
            // An anchor is needed only where movement starts; while the voice runs on, positionMs
            // counts on from the last one.
            if (v.held) {
                v.anchor(at + i, true);
                v.held = false;
            }
            int n = int(std::min<std::int64_t>(kPeriod - i, avail));
            float* acc = acc_.data() + std::size_t(i) * 2;
            // Picks up the ramp at this piece's place in the period, so a period mixed in pieces
            // has the same gains as one mixed in one go.
            float g = g0 + step * float(i);
            if (channels == 1) {
                // A mono sample goes to both sides at its full level.
                for (int j = 0; j < n; ++j, g += step) {
                    float s = float(data[j]) * g;
                    acc[2 * j] += s;
                    acc[2 * j + 1] += s;
                }
            } else {
                for (int j = 0; j < n; ++j, g += step) {
                    acc[2 * j] += float(data[2 * j]) * g;
                    acc[2 * j + 1] += float(data[2 * j + 1]) * g;
                }
            }
            i += n;
            v.cursor += n;
            emptyTurns = 0;
            if (v.sample) v.offset += std::size_t(n);
        }
    }

    static void starve(Voice& v, std::int64_t out) {
        // Only the change to waiting is anchored. An anchor for each starved period would soon
        // push the useful ones out of the ring.
        if (v.held) return;
        v.anchor(out, false);
        v.held = true;
    }

    // A stream's next decoded sample, if one is waiting; a jump in its times (a seek) is a new anchor.
    static bool takeSample(Voice& v) {
        GstSample* sample = nullptr;
        // A timeout of 0 returns at once, with or without a sample: the mixing thread must not
        // wait for a decoder.
        g_signal_emit_by_name(v.sink, "try-pull-sample", guint64(0), &sample);
        if (!sample) return false;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (!buffer || !gst_buffer_map(buffer, &v.map, GST_MAP_READ)) {
            gst_sample_unref(sample);
            return true;
        }
        v.sample = sample;
        v.offset = 0;
        v.sampleChannels = capsChannels(gst_sample_get_caps(sample));
        GstClockTime pts = GST_BUFFER_PTS(buffer);
        const GstSegment* segment = gst_sample_get_segment(sample);
        if (GST_CLOCK_TIME_IS_VALID(pts) && segment) {
            guint64 t = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
            if (GST_CLOCK_TIME_IS_VALID(t)) {
                // The sample's own time, as a frame of the sound. After a rewind the cursor still
                // stands at the end, and this is what brings it back to where the seek landed.
                auto src = std::int64_t(gst_util_uint64_scale_int_round(t, kRate, GST_SECOND));
                // Up to two frames are put down to rounding between times and frames; without that
                // margin small differences would keep adding anchors and make the position jitter.
                if (std::llabs(src - v.cursor) > 2) {
                    v.cursor = src;
                    v.held = true;  // anchored when mixed
                }
            }
        }
        return true;
    }

    GstAudio& audio_;
    GstElement* pipeline_ = nullptr;
    guint watch_ = 0;
    bool paused_ = false;
    bool fakeOutput_ = false;  // the device failed once
    bool dead_ = false;        // not even the fake sink plays

    std::mutex mu_;
    std::vector<std::shared_ptr<Voice>> voices_;
    std::int64_t written_ = 0;  // output frames mixed
    std::int64_t base_ = 0;     // the output frame at the current pipeline's time 0
    // Frames mixed since the last voice went.
    std::int64_t silent_ = 0;
    bool idleNoticed_ = false;
    std::vector<float> acc_;       // the mixer thread's
    std::vector<Notice> notices_;  // the mixer thread's, posted after the lock
};

// ---- Addresses and the output ----------------------------------------------------------------------

std::string soundUri(const String& url, const std::filesystem::path& installDir) {
    // An empty result means that the address cannot be played, and load turns it into a failure.
    // With the package in /opt/g, both "snd/a.ogg" and "app:/snd/a.ogg" give the file URI of
    // /opt/g/snd/a.ogg.
    std::string u = toUtf8(url);
    if (u.empty()) return "";
    GChars scheme(g_uri_parse_scheme(u.c_str()));
    std::filesystem::path file;
    bool inPackage = true;  // a package address (relative or app:/) may not leave the package
    // A single letter before the colon is not taken for a scheme, as it may be a drive letter;
    // such an address is handled as a path.
    if (scheme && std::string_view(scheme.get()).size() > 1) {
        const std::string s = rt::asciiLowered(std::string(scheme.get()));
        if (s == "file" || s == "http" || s == "https") return u;
        if (s != "app") return "";
        // Skips the four characters of "app:". The slashes after it go as well, because an
        // absolute right-hand side of path's operator/ would replace installDir altogether.
        std::string rest = u.substr(4);
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        // Null for a malformed escape. Unescaping comes before the check below, so that dots
        // written as escapes are seen there too.
        GChars unescaped(g_uri_unescape_string(rest.c_str(), nullptr));
        if (!unescaped) return "";
        file = installDir / unescaped.get();
    } else if (std::filesystem::path(u).is_absolute()) {
        file = u;
        inPackage = false;
    } else {
        file = installDir / u;
    }
    file = file.lexically_normal();
    if (inPackage) {
        // Works on the normalised text of the path: "snd/../../x" in /opt/g becomes /opt/x, whose
        // relative path starts with ".." and is turned down.
        auto rel = file.lexically_relative(installDir.lexically_normal());
        if (rel.empty() || *rel.begin() == "..") return "";
    }
    GChars uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

GstAudio::GstAudio(std::filesystem::path installDir, Output output)
    : installDir_(std::move(installDir)), output_(output) {
    // The variable decides only when the output was left to Auto; an explicit choice stands.
    const char* env = std::getenv("PELMO_AUDIO");
    if (output_ == Output::Auto && env && std::string_view(env) == "none") output_ = Output::Headless;
}

GstAudio::~GstAudio() = default;

std::shared_ptr<Sound> GstAudio::createSound() {
    return std::make_shared<GstSound>(*this, alive_, installDir_);
}

void GstAudio::setAudioPlaybackMode(const String& mode) { mode_ = mode; }

bool GstAudio::headless() {
    // Negative until the answer is known, so the device is probed at most once.
    if (headless_ >= 0) return headless_;
    if (output_ != Output::Auto) {
        headless_ = output_ == Output::Headless;
        return headless_;
    }
    // autoaudiosink falls back to a fake sink when no device answers; find out once which it picked.
    headless_ = 1;
    if (GstElement* probe = gst_element_factory_make("autoaudiosink", nullptr)) {
        gst_object_ref_sink(probe);
        // READY is enough for autoaudiosink to choose its child; no sound has to flow.
        if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE && GST_IS_BIN(probe)) {
            GstIterator* it = gst_bin_iterate_elements(GST_BIN(probe));
            GValue item = G_VALUE_INIT;
            if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
                auto* child = GST_ELEMENT(g_value_get_object(&item));
                GstElementFactory* f = gst_element_get_factory(child);
                // Without an autoaudiosink, or when the probe gives no child, the 1 set above
                // stays and the output counts as headless.
                headless_ = !f || std::string_view(GST_OBJECT_NAME(f)) == "fakesink";
                g_value_reset(&item);
            }
            g_value_unset(&item);
            gst_iterator_free(it);
        }
        gst_element_set_state(probe, GST_STATE_NULL);
        gst_object_unref(probe);
    }
    logLine(headless_ ? "sound: no audio device; playing into a clock-synchronised fake sink"
                      : "sound: playing on the session's audio device");
    return headless_;
}

GstElement* GstAudio::makeAudioSink() {
    if (!headless()) return gst_element_factory_make("autoaudiosink", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (sink) g_object_set(sink, "sync", TRUE, nullptr);  // positions follow the clock, as on a device
    return sink;
}

// Made when a channel first needs it. The shared pointer is required: post() calls weak_from_this.
Mixer& GstAudio::mixer() {
    if (!mixer_) mixer_ = std::make_shared<Mixer>(*this);
    return *mixer_;
}

void GstAudio::queueDecode(const std::shared_ptr<GstSound>& sound) {
    if (decoding_ < kParallelDecodes) {
        // Counted before the start, because a failing startDecode gives the turn back through
        // decodeDone straight away.
        ++decoding_;
        sound->startDecode();
        return;
    }
    // The flag says whether the entry still counts. A reload clears it, and a sound listed twice
    // by reloads starts once: the first entry clears the flag and the second is skipped.
    sound->queued_ = true;
    decodeQueue_.push_back(sound);
}

// A channel waits for this sound, so it moves to the head of the queue; decodes already running
// are not interrupted.
void GstAudio::hurryDecode(const GstSound* sound) {
    if (!sound->queued_) return;
    auto it = std::find_if(decodeQueue_.begin(), decodeQueue_.end(),
                           [&](const std::weak_ptr<GstSound>& w) { return w.lock().get() == sound; });
    if (it == decodeQueue_.end() || it == decodeQueue_.begin()) return;
    auto w = *it;
    decodeQueue_.erase(it);
    decodeQueue_.push_front(std::move(w));
}

void GstAudio::decodeDone() {
    // Each turn taken in queueDecode or below must come back here exactly once: a turn not
    // returned would narrow the queue for good, and one returned twice would let too many decoders
    // run.
    --decoding_;
    while (decoding_ < kParallelDecodes && !decodeQueue_.empty()) {
        auto sound = decodeQueue_.front().lock();
        decodeQueue_.pop_front();
        if (!sound || !sound->queued_) continue;
        sound->queued_ = false;
        ++decoding_;
        sound->startDecode();
    }
}

// ---- Sound -----------------------------------------------------------------------------------------

GstSound::~GstSound() {
    // Stops the decoding threads and bus watches, which hold bare pointers to the decoders and,
    // through them, to this sound.
    dropDecoder(loader_);
    dropDecoder(idle_);
    queued_ = false;
}

std::size_t GstSound::pipelineCount() const { return std::size_t(bool(loader_)) + std::size_t(bool(idle_)); }

void GstSound::load(const String& url, double /*bufferTimeMs*/) {
    // Local files need no pre-buffer, and playbin buffers network streams on its own.
    dropDecoder(loader_);
    dropDecoder(idle_);
    queued_ = false;  // its place in the queue, if any, is skipped
    url_ = url;
    uri_ = soundUri(url, installDir_);
    failed_ = false;
    lengthMs_ = 0;
    mode_ = Mode::Pending;
    // Drops only the sound's own reference: channels playing the earlier clip hold its samples
    // through their voices.
    pcm_.reset();
    loading_ = true;
    if (uri_.empty()) return fail("URL: " + toUtf8(url));
    // A path with no file behind it is said plainly: GStreamer refuses it only as a failed state change.
    GChars file(g_filename_from_uri(uri_.c_str(), nullptr, nullptr));
    std::error_code ec;
    // g_filename_from_uri gives null for a network address, which therefore skips this check.
    if (file && !std::filesystem::exists(file.get(), ec))
        return fail("URL: " + toUtf8(url) + " (no such file: " + file.get() + ")");
    if (auto* audio = this->audio()) audio->queueDecode(shared_from_this());
}

void GstSound::startDecode() {
    loader_ = newDecoder(true);
    if (!loader_) {
        audio_.decodeDone();  // the audio itself gave it the turn
        return fail("URL: " + toUtf8(url_) + " (GStreamer cannot open it; are its base plugins installed?)");
    }
    // From here the decoder stands for the load and holds a decoding turn, which dropDecoder gives
    // back if it goes before preroll.
    loader_->answersLoad = true;
}

void GstSound::fail(const std::string& why) {
    // Reported later, on the loop, as a device reports a stream error.
    loading_ = false;
    failed_ = true;
    // Weak, so that a pending report does not keep the sound alive.
    std::weak_ptr<GstSound> weak = shared_from_this();
    rt::platform().clock().post([weak, why] {
        auto self = weak.lock();
        if (!self) return;
        ErrorEvent e(ErrorEvent::IO_ERROR, "Error #2032: Stream Error. " + why, 2032);
        self->dispatchEvent(e);
    });
    // Moving the list out empties it, so a waiting channel is told once; lock() passes over those
    // already gone.
    auto waiting = std::move(waiting_);
    for (auto& w : waiting)
        if (auto ch = w.lock()) ch->broke(why);
}

// Gives a decoder on its way to PAUSED, or null. It is usable only after preroll, which onMessage
// learns later. A clip's samples are pushed through onSample, while the mixer pulls a stream's.
std::unique_ptr<GstSound::Decoder> GstSound::newDecoder(bool forClip) {
    GstElement* bin = gst_element_factory_make("playbin", nullptr);
    GError* raw = nullptr;
    // With sync=false samples come as fast as they are decoded, not at playing speed. At
    // kStreamBuffers waiting the appsink blocks its decoder, which bounds what a stream holds in
    // memory.
    GstElement* out = gst_parse_bin_from_description(
        (std::string("audioconvert ! audioresample ! capsfilter caps=\"") + kDecodedCaps +
         "\" ! appsink name=pcm sync=false enable-last-sample=false max-buffers=" +
         std::to_string(kStreamBuffers))
            .c_str(),
        TRUE, &raw);
    GErrorPtr error(raw);
    if (!bin || !out) {
        if (bin) gst_object_unref(gst_object_ref_sink(bin));
        if (out) gst_object_unref(gst_object_ref_sink(out));
        return nullptr;
    }
    gst_object_ref_sink(bin);
    g_object_set(bin, "uri", uri_.c_str(), "flags", kPlayAudioOnly, "audio-sink", out, nullptr);
    auto d = std::make_unique<Decoder>();
    d->sound = this;
    d->bin = bin;
    // A reference of our own, released in dropDecoder.
    d->sink = gst_bin_get_by_name(GST_BIN(out), "pcm");
    if (forClip) {
        g_object_set(d->sink, "emit-signals", TRUE, nullptr);
        g_signal_connect(d->sink, "new-sample", G_CALLBACK(&GstSound::onSample), d.get());
        g_signal_connect(d->sink, "eos", G_CALLBACK(&GstSound::onEos), d.get());
    }
    GstBus* bus = gst_element_get_bus(bin);
    d->watch = gst_bus_add_watch(bus, &GstSound::onMessage, d.get());
    gst_object_unref(bus);
    if (gst_element_set_state(bin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        // answersLoad is not set yet and loader_ does not name this decoder, so no turn is given
        // back here; startDecode does that for its own.
        dropDecoder(d);
        return nullptr;
    }
    return d;
}

void GstSound::dropDecoder(std::unique_ptr<Decoder>& d) {
    if (!d) return;
    // Worked out before the decoder is gone. It holds a turn while it answers the load and then as
    // long as it decodes a clip; a stream's decoder returned its turn at preroll.
    bool slot = d->answersLoad || (d.get() == loader_.get() && mode_ == Mode::Clip);
    // Removed first, so that no bus message reaches a freed decoder.
    if (d->watch) g_source_remove(d->watch);
    gst_element_set_state(d->bin, GST_STATE_NULL);  // its threads are done once this returns
    if (d->sink) gst_object_unref(d->sink);
    gst_object_unref(d->bin);
    d.reset();
    // Comes last because decodeDone may start the next sound's decoder at once.
    if (slot)
        if (auto* audio = this->audio()) audio->decodeDone();
}

// A clip's decoding thread.
GstFlowReturn GstSound::onSample(GstElement* sink, gpointer data) {
    auto* d = static_cast<Decoder*>(data);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (!sample) return GST_FLOW_OK;
    Pcm* pcm = d->pcm.get();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (pcm && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // This thread alone stores the count, so reading back its own value needs no ordering.
        std::size_t have = pcm->frames.load(std::memory_order_relaxed);
        std::size_t n = map.size / (sizeof(std::int16_t) * std::size_t(pcm->channels));
        // With room for 1000 frames, 900 there and 300 arriving, 100 are kept and the clip is
        // marked as cut.
        if (have + n > pcm->capacity) {
            pcm->truncated = true;
            n = pcm->capacity - have;
        }
        std::memcpy(pcm->samples.get() + have * std::size_t(pcm->channels), map.data,
                    n * sizeof(std::int16_t) * std::size_t(pcm->channels));
        // Release order after the copy: a mixer that loads this count with acquire also sees the
        // samples it covers.
        pcm->frames.store(have + n, std::memory_order_release);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Set on the decoding thread, so the mixer can end or repeat the clip without waiting for the loop
// to handle the end-of-stream message.
void GstSound::onEos(GstElement*, gpointer data) {
    auto* d = static_cast<Decoder*>(data);
    if (d->pcm) d->pcm->complete.store(true, std::memory_order_release);
}

gboolean GstSound::onMessage(GstBus*, GstMessage* msg, gpointer data) {
    auto* d = static_cast<Decoder*>(data);
    GstSound* sound = d->sound;
    // Listeners called from here may let go of the last other reference to the sound.
    auto keep = sound->shared_from_this();
    switch (GST_MESSAGE_TYPE(msg)) {
        // Sent after the first preroll and again after later flushing seeks, so prerolled can run
        // several times for one decoder.
        case GST_MESSAGE_ASYNC_DONE:
            d->prerolled = true;
            sound->prerolled(d);
            return G_SOURCE_CONTINUE;
        case GST_MESSAGE_EOS:
            // A stream's end matters only to the mixer, which sees it at the appsink; just a
            // clip's end means that decoding is finished.
            if (d != sound->loader_.get() || sound->mode_ != Mode::Clip) return G_SOURCE_CONTINUE;
            d->watch = 0;
            sound->decoded();
            return G_SOURCE_REMOVE;
        case GST_MESSAGE_ERROR: {
            std::string why = messageError(msg);
            d->watch = 0;
            // The decoder's role decides what an error means: the load fails, a clip keeps what it
            // has, a playing stream breaks its channel, and an idle decoder is dropped, so that
            // the next play makes a new one.
            if (d->answersLoad) {
                sound->loadFailed(why);
            } else if (d == sound->loader_.get()) {
                // Decoding broke part way: what it decoded plays.
                logLine("sound: " + toUtf8(sound->url_) + " stopped decoding: " + why);
                sound->decoded();
            } else if (d->channel) {
                auto hold = d->channel->shared_from_this();
                d->channel->broke(why);  // drops the decoder
            } else if (d == sound->idle_.get()) {
                sound->dropDecoder(sound->idle_);
            }
            return G_SOURCE_REMOVE;
        }
        default:
            return G_SOURCE_CONTINUE;
    }
}

void GstSound::prerolled(Decoder* d) {
    if (d->answersLoad) {
        // What the sound is: short enough to decode whole, or a stream.
        d->answersLoad = false;
        gint64 duration = 0;
        bool known = gst_element_query_duration(d->bin, GST_FORMAT_TIME, &duration) && duration > 0;
        lengthMs_ = known ? nsToMs(duration) : 0;
        // A sound of unknown length becomes a stream, as there is no size to reserve for it.
        if (known && lengthMs_ <= (audio() ? audio()->longSoundMs() : GstAudio::kLongSoundMs)) {
            mode_ = Mode::Clip;
            auto pcm = std::make_shared<Pcm>();
            GstPad* pad = gst_element_get_static_pad(d->sink, "sink");
            GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
            pcm->channels = capsChannels(caps);
            if (caps) gst_caps_unref(caps);
            if (pad) gst_object_unref(pad);
            // Room for a little more than it says: durations of compressed files are estimates.
            pcm->capacity = std::size_t(msToFrames(lengthMs_ * 1.05 + 1000));
            // A 10 s clip gets room for 11.5 s, which is 507150 frames or about 2 MB in stereo.
            pcm->samples = std::make_unique<std::int16_t[]>(pcm->capacity * std::size_t(pcm->channels));
            pcm_ = pcm;
            // Handed over before PLAYING, because onSample starts copying into it from the
            // decoding thread as soon as the pipeline runs.
            d->pcm = pcm;
            gst_element_set_state(d->bin, GST_STATE_PLAYING);
            // loading_ stays set, since COMPLETE follows only from decoded(), once the whole clip
            // is in memory.
            if (loading_) {
                rt::guarded([&] {
                    Event open(Event::OPEN);
                    dispatchEvent(open);
                });
            }
        } else {
            // Streams: this decoder, at the beginning, is the first play's.
            mode_ = Mode::Stream;
            // With signals left on, onSample would pull the stream's samples away from the mixer.
            g_object_set(d->sink, "emit-signals", FALSE, nullptr);
            // Moved before the listeners run, so that a play started from OPEN finds a decoder
            // ready.
            idle_ = std::move(loader_);
            if (auto* audio = this->audio()) audio->decodeDone();
            if (loading_) {
                loading_ = false;
                rt::guarded([&] {
                    Event open(Event::OPEN);
                    dispatchEvent(open);
                    Event complete(Event::COMPLETE);
                    dispatchEvent(complete);
                });
            }
        }
        // These channels were started before it was known what the sound is; now that mode_ is set
        // they can attach.
        auto waiting = std::move(waiting_);
        for (auto& w : waiting)
            if (auto ch = w.lock()) ch->attach();
        return;
    }
    // Starts a channel whose decoder was still prerolling when it attached. The flag is clear
    // afterwards, so the message after a rewind's seek does not start it again.
    if (d->channel && d->channel->waitingForPreroll_) d->channel->streamReady();
}

void GstSound::decoded() {
    if (pcm_) {
        pcm_->complete.store(true, std::memory_order_release);
        // The frames really decoded replace the estimate taken from the file.
        lengthMs_ = framesToMs(std::int64_t(pcm_->frames.load()));
        if (pcm_->truncated)
            logLine("sound: " + toUtf8(url_) + " is longer than its file says; it plays cut at " +
                    std::to_string(std::lround(lengthMs_)) + " ms");
    }
    // mode_ is still Clip, so this also gives the decoding turn back, before any listener runs.
    dropDecoder(loader_);
    if (loading_) {
        loading_ = false;
        rt::guarded([&] {
            Event complete(Event::COMPLETE);
            dispatchEvent(complete);
        });
    }
}

void GstSound::loadFailed(const std::string& why) {
    dropDecoder(loader_);
    // From now on play returns null, until another load clears this.
    failed_ = true;
    auto waiting = std::move(waiting_);
    for (auto& w : waiting)
        if (auto ch = w.lock()) ch->broke(why);
    if (loading_) {
        loading_ = false;
        rt::guarded([&] {
            ErrorEvent e(ErrorEvent::IO_ERROR,
                         "Error #2032: Stream Error. URL: " + toUtf8(url_) + " (" + why + ")", 2032);
            dispatchEvent(e);
        });
    }
}

// The idle decoder already stands at the beginning. A second channel playing at the same time gets
// a new one, which must preroll first.
std::unique_ptr<GstSound::Decoder> GstSound::takeDecoder() {
    if (idle_) return std::move(idle_);
    return newDecoder(false);
}

void GstSound::giveBack(std::unique_ptr<Decoder> d) {
    d->channel = nullptr;
    // One decoder at most is kept ready, and only while the sound is a stream.
    if (idle_ || mode_ != Mode::Stream) return dropDecoder(d);
    // Paused at the beginning again, so that the next play only has to start it.
    gst_element_set_state(d->bin, GST_STATE_PAUSED);
    // Cleared before the seek, whose ASYNC_DONE sets it again; a play that comes sooner waits for
    // that in attach.
    d->prerolled = false;
    seekTo(d->bin, 0);
    idle_ = std::move(d);
}

void GstSound::close() {
    if (!loading_) throw rt::Error("Error #2029: This URLStream object does not have a stream opened.");
    loading_ = false;  // what has arrived still plays; no load notice follows
}

std::shared_ptr<SoundChannel> GstSound::play(double startMs, int loops) {
    // Null tells the caller that nothing will play. A sound still loading does give a channel,
    // which waits its turn.
    if (failed_ || uri_.empty()) return nullptr;
    auto channel = std::make_shared<GstChannel>(shared_from_this(), startMs, loops);
    channel->start();
    return channel;
}

// ---- Channel ---------------------------------------------------------------------------------------

GstChannel::GstChannel(std::shared_ptr<GstSound> sound, double startMs, int loops)
    : sound_(std::move(sound)),
      startMs_(std::isfinite(startMs) && startMs > 0 ? startMs : 0),
      loops_(std::max(1, loops)),
      lastPosition_(startMs_) {}

// Null when the audio is gone; callers then skip the mixer's part of their work.
Mixer* GstChannel::mixer() const {
    auto* audio = sound_->audio();
    return audio ? &audio->mixer() : nullptr;
}

GstChannel::~GstChannel() {
    if (voice_)
        if (auto* m = mixer()) m->remove(voice_);
    if (decoder_) sound_->giveBack(std::move(decoder_));
}

void GstChannel::start() {
    // The channel holds itself until finish, so a sound plays to its end even when the caller
    // keeps no reference.
    self_ = shared_from_this();
    // Plays from inside a sound are rare (a resume after the background): one line each, for diagnosis.
    if (startMs_ > 0)
        logLine("sound: " + toUtf8(sound_->url_) + " plays from " + std::to_string(std::lround(startMs_)) +
                " ms");
    if (sound_->mode_ == GstSound::Mode::Pending) {
        sound_->waiting_.push_back(weak_from_this());
        if (auto* audio = sound_->audio()) audio->hurryDecode(sound_.get());
        return;
    }
    attach();
}

void GstChannel::attach() {
    // The channel may have been stopped while it waited for the sound.
    if (done_) return;
    if (sound_->mode_ == GstSound::Mode::Clip) {
        auto v = std::make_shared<Voice>();
        // Decoding may still be going on: the mixer plays what is there and holds the voice when
        // it catches up.
        v->pcm = sound_->pcm_;
        addVoice(std::move(v));
        return;
    }
    decoder_ = sound_->takeDecoder();
    if (!decoder_) return broke("GStreamer cannot open it");
    decoder_->channel = this;
    if (!decoder_->prerolled) {
        waitingForPreroll_ = true;
        return;
    }
    streamReady();
}

void GstChannel::streamReady() {
    waitingForPreroll_ = false;
    // Before PLAYING, so that the flush discards the prerolled beginning and it is not heard.
    if (startMs_ > 0) seekTo(decoder_->bin, startMs_);
    gst_element_set_state(decoder_->bin, GST_STATE_PLAYING);
    auto v = std::make_shared<Voice>();
    v->sink = decoder_->sink;
    addVoice(std::move(v));
}

void GstChannel::addVoice(std::shared_ptr<Voice> v) {
    // For a stream this is only the position asked for; takeSample corrects it when the first
    // sample lies elsewhere.
    v->startFrame = v->cursor = msToFrames(startMs_);
    v->remaining = loops_;
    // Both set alike, so the first period starts at the channel's volume without a ramp.
    v->volume = v->applied = float(volume_);
    v->channel = weak_from_this();
    // The channel keeps its own reference for position and volume; the mixer gives up its one when
    // the voice ends.
    voice_ = v;
    if (auto* m = mixer()) m->add(std::move(v));
}

void GstChannel::rewindStream() {
    // A notice already queued may arrive after the channel was stopped.
    if (done_ || !decoder_ || !voice_) return;
    seekTo(decoder_->bin, startMs_);  // each repetition starts again at the start position
    if (auto* m = mixer()) m->rewound(*voice_);
}

void GstChannel::ended(std::int64_t endFrame) {
    if (done_) return;
    // The mixer is ahead of the sink: the end is announced when it is played.
    auto* m = mixer();
    // An end at output frame 88200 while frame 87318 is playing lies 882 frames ahead, so it is
    // announced 20 ms later.
    double ahead = m ? framesToMs(endFrame - m->playedFrame()) : 0;
    if (ahead < 1) return finishEnded();
    std::weak_ptr<GstChannel> weak = weak_from_this();
    // Freed by the destroy function below, whether the timer fires or is removed. The reference is
    // weak and done_ is looked at again, since stop may come first.
    auto* later = new std::weak_ptr<GstChannel>(weak);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(std::ceil(ahead)),
        [](gpointer data) -> gboolean {
            if (auto ch = static_cast<std::weak_ptr<GstChannel>*>(data)->lock())
                if (!ch->done_) ch->finishEnded();
            return G_SOURCE_REMOVE;
        },
        later, [](gpointer data) { delete static_cast<std::weak_ptr<GstChannel>*>(data); });
}

void GstChannel::finishEnded() {
    // voice_ is still set here: it is reset only on ways that end with done_ true, and the callers
    // have checked done_.
    if (auto* m = mixer()) lastPosition_ = m->cursorMs(*voice_);  // where its last repetition ended
    finish(true);
}

void GstChannel::broke(const std::string& why) {
    logLine("sound: cannot play " + sound_->uri_ + ": " + why);
    if (voice_) {
        if (auto* m = mixer()) m->remove(voice_);  // before its decoder goes: the mixer may be reading it
        voice_.reset();
    }
    if (decoder_) sound_->dropDecoder(decoder_);
    finish(false);
}

void GstChannel::finish(bool complete) {
    // Resetting self_ below may drop the last reference while this method still runs.
    auto keep = shared_from_this();
    // Set first, so that notices and timers still on their way find the channel finished and do
    // nothing.
    done_ = true;
    if (voice_) {
        if (auto* m = mixer()) m->remove(voice_);
        voice_.reset();
    }
    if (decoder_) sound_->giveBack(std::move(decoder_));
    self_.reset();
    // The event goes out after voice and decoder are given up, so a listener that plays the sound
    // again can get the decoder just returned.
    if (complete) {
        rt::guarded([&] {
            Event done(SoundChannel::SOUND_COMPLETE);
            dispatchEvent(done);
        });
    }
}

double GstChannel::position() const {
    // While a voice exists the mixer's anchors give the position, or the start until something is
    // heard; afterwards the value kept at the end or at stop counts.
    auto* m = voice_ ? mixer() : nullptr;
    return m ? m->positionMs(*voice_, startMs_) : lastPosition_;
}

void GstChannel::setVolume(double v) {
    // NaN and infinity become silence, as clamp would let a NaN through to the samples.
    volume_ = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0;
    if (auto* m = voice_ ? mixer() : nullptr) m->setVolume(*voice_, volume_);
}

// True once the voice has begun to be mixed, which is slightly before it is heard, and false again
// after the end.
bool GstChannel::sounding() const {
    auto* m = voice_ ? mixer() : nullptr;
    return m && m->sounding(*voice_);
}

void GstChannel::stop() {
    if (done_) return;
    // Read before finish drops the voice that the position comes from.
    lastPosition_ = position();
    finish(false);
}

}  // namespace rt::desktop
