// Sound over GStreamer, through one mixer. Every channel of every sound is a voice of one long-lived output
// pipeline (appsrc, then the audio sink): a voice costs no thread, and the output's one streaming thread
// mixes all of them a short period at a time. A sound is decoded once, on load, into memory (16-bit at the
// output's rate) and its channels read it from there, while it is still decoding too; a sound longer than
// `longSoundMs` (music that would take too much memory) streams instead: each of its channels reads its own
// decoding pipeline, one kept prerolled for the next play. Positions are those of what the sink has played,
// so they advance in real time, and without an audio device the output plays into a clock-synchronised fake
// sink (headless machines, CI). With no voice left for a while the output pauses.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::desktop {

// "www/a.mp3" and "app:/www/a.mp3" are in the install folder (and may not climb out of it); absolute
// paths, file:, http: and https: addresses are taken as they are. "" when the address cannot be played.
std::string soundUri(const String& url, const std::filesystem::path& installDir);

class GstSound;
class GstChannel;
class Mixer;
struct Pcm;
struct Voice;

class GstAudio : public Audio {
public:
    enum class Output { Auto, Device, Headless };
    static constexpr int kRate = 44100;            // of the output and of every decoded sound
    static constexpr int kParallelDecodes = 4;     // loads beyond these wait their turn
    static constexpr double kLongSoundMs = 20000;  // longer sounds stream while they play

    // Auto: the session's audio device when there is one (autoaudiosink), the fake sink otherwise;
    // PELMO_AUDIO=none in the environment forces Headless.
    explicit GstAudio(std::filesystem::path installDir, Output output = Output::Auto);
    ~GstAudio() override;
    std::shared_ptr<Sound> createSound() override;
    // The desktop has no audio session to set: the mode is only recorded.
    void setAudioPlaybackMode(const String& mode) override;
    String audioPlaybackMode() const override { return mode_; }

    bool headless();              // decided once, on first need
    GstElement* makeAudioSink();  // a new sink element for the output
    // Tests: the output's sink, made by the caller (to read what is played).
    void setOutputSink(std::function<GstElement*()> make) { outputSink_ = std::move(make); }
    Mixer& mixer();  // made on first use
    void setLongSoundMs(double ms) { longSoundMs_ = ms; }
    double longSoundMs() const { return longSoundMs_; }

    // Loads take turns: at most kParallelDecodes decode at once, a sound that is played goes first.
    void queueDecode(const std::shared_ptr<GstSound>& sound);
    void hurryDecode(const GstSound* sound);
    void decodeDone();

private:
    friend class Mixer;
    std::filesystem::path installDir_;
    Output output_;
    int headless_ = -1;  // unknown until asked
    String mode_ = u"media";
    double longSoundMs_ = kLongSoundMs;
    std::function<GstElement*()> outputSink_;
    std::shared_ptr<Mixer> mixer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // its sounds hold it weakly
    std::deque<std::weak_ptr<GstSound>> decodeQueue_;
    int decoding_ = 0;
};

class GstSound : public Sound, public std::enable_shared_from_this<GstSound> {
public:
    GstSound(GstAudio& audio, std::weak_ptr<void> audioAlive, std::filesystem::path installDir)
        : audio_(audio), audioAlive_(std::move(audioAlive)), installDir_(std::move(installDir)) {}
    ~GstSound() override;
    void load(const String& url, double bufferTimeMs) override;
    void close() override;  // throws rt::Error when no stream is loading
    std::shared_ptr<SoundChannel> play(double startMs, int loops) override;
    double length() const override { return lengthMs_; }
    String url() const override { return url_; }

    // Tests and benches: whether it streams from its file, and the decoding pipelines it holds now.
    bool streamed() const { return mode_ == Mode::Stream; }
    std::size_t pipelineCount() const;

private:
    friend class GstAudio;
    friend class GstChannel;
    enum class Mode { Pending, Clip, Stream };
    // One decoding pipeline (playbin into an appsink of 16-bit samples at the output's rate).
    struct Decoder {
        GstSound* sound = nullptr;
        GstElement* bin = nullptr;
        GstElement* sink = nullptr;  // the appsink
        guint watch = 0;
        GstChannel* channel = nullptr;  // the streaming channel reading it; null for the load's and the idle
        bool prerolled = false;
        bool answersLoad = false;  // its first preroll (or error) is the load's answer
        std::shared_ptr<Pcm> pcm;  // where a clip's decoding thread writes; set before it plays
    };
    static gboolean onMessage(GstBus* bus, GstMessage* msg, gpointer data);
    static GstFlowReturn onSample(GstElement* sink, gpointer data);  // a decoding thread: into pcm_
    static void onEos(GstElement* sink, gpointer data);

    void startDecode();  // its turn in the queue
    std::unique_ptr<Decoder> newDecoder(bool forClip);
    void dropDecoder(std::unique_ptr<Decoder>& decoder);
    void prerolled(Decoder* decoder);
    void decoded();  // the clip is complete
    void loadFailed(const std::string& why);
    void fail(const std::string& why);
    // A stream's channel takes the idle decoder, prerolled at the beginning, or gets a new one.
    std::unique_ptr<Decoder> takeDecoder();
    void giveBack(std::unique_ptr<Decoder> decoder);

    // Sounds may outlive the platform (the application's own objects go at exit): null then.
    GstAudio* audio() const { return audioAlive_.expired() ? nullptr : &audio_; }

    GstAudio& audio_;
    std::weak_ptr<void> audioAlive_;
    std::filesystem::path installDir_;
    String url_;
    std::string uri_;
    Mode mode_ = Mode::Pending;
    std::shared_ptr<Pcm> pcm_;
    std::unique_ptr<Decoder> loader_;  // decoding the clip, or prerolling to learn what the sound is
    std::unique_ptr<Decoder> idle_;    // a stream's, prerolled at the beginning for its next play
    std::vector<std::weak_ptr<GstChannel>> waiting_;  // played before the sound knew its mode
    double lengthMs_ = 0;
    bool queued_ = false;
    bool loading_ = false;
    bool failed_ = false;
};

class GstChannel : public SoundChannel, public std::enable_shared_from_this<GstChannel> {
public:
    GstChannel(std::shared_ptr<GstSound> sound, double startMs, int loops);
    ~GstChannel() override;
    void stop() override;
    double position() const override;
    double volume() const override { return volume_; }
    void setVolume(double v) override;

    // Tests and benches: its first samples have been mixed into the output.
    bool sounding() const;

private:
    friend class GstSound;
    friend class Mixer;
    void start();   // keeps itself alive until it ends or is stopped
    void attach();  // the sound knows its mode: becomes a voice of the mixer
    void streamReady();
    // A voice of the mixer for this channel, from its start position, with its repetitions and volume.
    void addVoice(std::shared_ptr<Voice> v);
    void ended(std::int64_t endFrame);  // the mixer played its last repetition up to endFrame
    void finishEnded();
    void rewindStream();  // a stream's next repetition
    void broke(const std::string& why);
    void finish(bool complete);
    Mixer* mixer() const;  // null once the platform is gone

    std::shared_ptr<GstSound> sound_;
    double startMs_;
    int loops_;
    double volume_ = 1;
    double lastPosition_;
    std::shared_ptr<Voice> voice_;                // while it plays
    std::unique_ptr<GstSound::Decoder> decoder_;  // a stream's own
    bool waitingForPreroll_ = false;              // a stream decoder seeks to its start once prerolled
    bool done_ = false;
    std::shared_ptr<GstChannel> self_;
};

}  // namespace rt::desktop
