// Sound over GStreamer. Each Sound keeps a small pool of playbin pipelines prerolled on its file: a play
// takes an idle one, prerolled at the beginning where there is one (only PLAYING is left to do), else the
// pipeline just stopped (a flushing seek, never a rebuild). Several channels of one sound overlap, and a
// repeated effect starts about as fast as a bare seek-and-play. Without an audio device every pipeline plays
// into a clock-synchronised fake sink, so positions still advance in real time (headless machines, CI).
#pragma once

#include <gst/gst.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::desktop {

// "www/a.mp3" and "app:/www/a.mp3" are in the install folder (and may not climb out of it); absolute
// paths, file:, http: and https: addresses are taken as they are. "" when the address cannot be played.
std::string soundUri(const String& url, const std::filesystem::path& installDir);

class GstAudio : public Audio {
public:
    enum class Output { Auto, Device, Headless };
    // Auto: the session's audio device when there is one (autoaudiosink), the fake sink otherwise;
    // PELMO_AUDIO=none in the environment forces Headless.
    explicit GstAudio(std::filesystem::path installDir, Output output = Output::Auto);
    std::shared_ptr<Sound> createSound() override;
    // The desktop has no audio session to set: the mode is only recorded.
    void setAudioPlaybackMode(const String& mode) override;
    String audioPlaybackMode() const override { return mode_; }

    bool headless();              // decided once, on first need
    GstElement* makeAudioSink();  // a new sink element for one pipeline

private:
    std::filesystem::path installDir_;
    Output output_;
    int headless_ = -1;  // unknown until asked
    String mode_ = u"media";
};

class GstChannel;

class GstSound : public Sound, public std::enable_shared_from_this<GstSound> {
public:
    static constexpr std::size_t kIdlePipelines = 2;  // kept prerolled beyond those playing

    GstSound(GstAudio& audio, std::filesystem::path installDir)
        : audio_(audio), installDir_(std::move(installDir)) {}
    ~GstSound() override;
    void load(const String& url, double bufferTimeMs) override;
    void close() override;  // throws rt::Error when no stream is loading
    std::shared_ptr<SoundChannel> play(double startMs, int loops) override;
    double length() const override { return lengthMs_; }
    String url() const override { return url_; }

    std::size_t pipelineCount() const { return pipes_.size(); }

private:
    friend class GstChannel;
    struct Pipe {
        GstSound* sound = nullptr;
        GstElement* bin = nullptr;
        guint watch = 0;
        GstChannel* owner = nullptr;  // the channel playing on it; null while idle
        bool prerolled = false;       // paused with data at its position
        bool first = true;            // its first preroll is the load's answer
        bool muted = false;           // released while playing: silent now, paused at the next loop turn
    };
    static gboolean onMessage(GstBus* bus, GstMessage* msg, gpointer data);
    Pipe* newPipe();
    Pipe* idlePipe();
    // Back to the pool: silent at once, then paused at the beginning at the next loop turn unless a play
    // takes it first (a restart: only a flushing seek); dropped when enough others are idle.
    void release(Pipe* pipe);
    void rewind(Pipe* pipe);
    bool has(const Pipe* pipe) const;
    bool hasIdle() const;
    void drop(Pipe* pipe);
    void fail(const std::string& why);

    GstAudio& audio_;
    std::filesystem::path installDir_;
    String url_;
    std::string uri_;
    std::vector<std::unique_ptr<Pipe>> pipes_;
    double lengthMs_ = 0;
    bool loading_ = false;
    bool failed_ = false;
};

class GstChannel : public SoundChannel, public std::enable_shared_from_this<GstChannel> {
public:
    GstChannel(std::shared_ptr<GstSound> sound, GstSound::Pipe* pipe, double startMs, int loops);
    ~GstChannel() override;
    void start();  // keeps itself alive until it ends or is stopped
    void stop() override;
    double position() const override;
    double volume() const override { return volume_; }
    void setVolume(double v) override;

    GstElement* pipeline() const { return pipe_ ? pipe_->bin : nullptr; }  // benches and tests

private:
    friend class GstSound;
    void prerolled();  // the pipe finished a preroll while this channel waits on it
    void ended();      // end of stream
    void broke(const std::string& why);
    void seekToStart();
    void finish(bool complete);

    std::shared_ptr<GstSound> sound_;
    GstSound::Pipe* pipe_;
    double startMs_;
    int remaining_;
    double volume_ = 1;
    double lastPosition_;
    bool waiting_ = false;  // for a preroll before seeking to a start position
    std::shared_ptr<GstChannel> self_;
};

}  // namespace rt::desktop
