// Recording sound: nothing is heard; loads complete or fail when the test says, positions follow virtual
// time.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::sim {

class SimClock;
class SimAudio;
class SimSound;

class SimChannel : public SoundChannel, public std::enable_shared_from_this<SimChannel> {
public:
    SimChannel(SimAudio& audio, std::shared_ptr<SimSound> sound, double startMs, int plays);
    ~SimChannel() override;

    void stop() override;
    // From virtual time: start + elapsed, wrapping at the sound's length for each repetition, the length
    // once every repetition has played. Frozen where it was once stopped.
    double position() const override;
    double volume() const override { return volume_; }
    void setVolume(double v) override;

    // ---- test side ----
    bool playing() const { return playing_; }
    double startMs() const { return startMs_; }
    int plays() const { return plays_; }
    const std::shared_ptr<SimSound>& sound() const { return sound_; }
    // Every volume set, with the virtual time it was set at.
    const std::vector<std::pair<double, double>>& volumeHistory() const { return volumes_; }

private:
    friend class SimSound;
    void schedule();  // the end of the last repetition, once the length is known
    void finish();

    SimAudio& audio_;
    std::shared_ptr<SimSound> sound_;
    double startMs_;
    int plays_;
    double startedAt_;
    bool playing_ = true;
    double stoppedAt_ = 0;
    double volume_ = 1;
    TimerId endTimer_ = 0;
    std::vector<std::pair<double, double>> volumes_;
};

class SimSound : public Sound, public std::enable_shared_from_this<SimSound> {
public:
    explicit SimSound(SimAudio& audio) : audio_(audio) {}

    void load(const String& url, double bufferTimeMs) override;  // OPEN follows on the loop
    // Throws rt::Error when no stream is loading (a finished, failed or never started load).
    void close() override;
    // nullptr when the load failed, nothing was loaded, or the test took the channels away.
    std::shared_ptr<SoundChannel> play(double startMs = 0, int loops = 0) override;
    double length() const override { return length_; }
    String url() const override { return url_; }

    // ---- test side ----
    enum class State { Idle, Loading, Loaded, Failed, Closed };
    State state() const { return state_; }
    double bufferTimeMs() const { return buffer_; }
    // The whole sound arrived: its length becomes lengthMs and COMPLETE is raised now.
    void completeLoad(double lengthMs);
    // The load failed: IO_ERROR is raised now with the text given (a stream-error text by default).
    void failLoad(std::string text = "");
    // Part of the stream arrived: the length known so far.
    void setLoadedLength(double lengthMs) { length_ = lengthMs; }
    const std::vector<std::shared_ptr<SimChannel>>& channels() const { return channels_; }

private:
    friend class SimChannel;
    friend class SimAudio;
    SimAudio& audio_;
    String url_;
    double buffer_ = 0;
    double length_ = 0;
    State state_ = State::Idle;
    std::vector<std::shared_ptr<SimChannel>> channels_;  // a playing channel plays on without its handle
};

class SimAudio : public Audio {
public:
    explicit SimAudio(SimClock& clock) : clock_(clock) {}
    ~SimAudio() override;

    std::shared_ptr<Sound> createSound() override;
    void setAudioPlaybackMode(const String& mode) override;
    String audioPlaybackMode() const override { return mode_; }

    // ---- test side ----
    // One line per action: "load URL 10000", "play URL 0 99999", "stop URL 1234", "close URL",
    // "complete URL" (a channel played to its end), "mode ambient".
    const std::vector<std::string>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    const std::vector<std::shared_ptr<SimSound>>& sounds() const { return sounds_; }
    std::shared_ptr<SimSound> soundFor(const String& url) const;  // the last one loading url
    // The live channels of every sound.
    std::vector<std::shared_ptr<SimChannel>> playingChannels() const;
    void setChannelsAvailable(bool on) { channelsAvailable_ = on; }
    // Makes setAudioPlaybackMode throw rt::Error(text), as a device without the setting does ("" stops it).
    void setModeError(std::string text) { modeError_ = std::move(text); }

    SimClock& clock() { return clock_; }
    void record(std::string line) { log_.push_back(std::move(line)); }
    bool channelsAvailable() const { return channelsAvailable_; }

private:
    SimClock& clock_;
    String mode_ = u"media";
    std::string modeError_;
    bool channelsAvailable_ = true;
    std::vector<std::string> log_;
    std::vector<std::shared_ptr<SimSound>> sounds_;
};

}  // namespace rt::sim
