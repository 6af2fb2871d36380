// Sound over GStreamer. A Sound probes its address once (OPEN, COMPLETE or IO_ERROR); every play() makes
// its own channel pipeline, so channels overlap and each one stops on its own.
#pragma once

#include <gst/gst.h>

#include <filesystem>
#include <memory>

#include "runtime/platform/platform.h"

namespace rt::desktop {

// "www/a.mp3" and "app:/www/a.mp3" are in the install folder (and may not climb out of it); absolute
// paths, file:, http: and https: addresses are taken as they are. "" when the address cannot be played.
std::string soundUri(const String& url, const std::filesystem::path& installDir);

class GstAudio : public Audio {
public:
    explicit GstAudio(std::filesystem::path installDir);
    std::shared_ptr<Sound> createSound() override;
    // The desktop has no audio session to set: the mode is only recorded.
    void setAudioPlaybackMode(const String& mode) override;
    String audioPlaybackMode() const override { return mode_; }

private:
    std::filesystem::path installDir_;
    String mode_ = u"media";
};

class GstChannel;

class GstSound : public Sound, public std::enable_shared_from_this<GstSound> {
public:
    explicit GstSound(std::filesystem::path installDir) : installDir_(std::move(installDir)) {}
    ~GstSound() override;
    void load(const String& url, double bufferTimeMs) override;
    void close() override;  // throws rt::Error when no stream is loading
    std::shared_ptr<SoundChannel> play(double startMs, int loops) override;
    double length() const override { return lengthMs_; }
    String url() const override { return url_; }

private:
    static gboolean onProbeMessage(GstBus* bus, GstMessage* msg, gpointer data);
    void stopProbe();

    std::filesystem::path installDir_;
    String url_;
    std::string uri_;
    GstElement* probe_ = nullptr;
    guint probeWatch_ = 0;
    double lengthMs_ = 0;
    bool failed_ = false;
};

class GstChannel : public SoundChannel, public std::enable_shared_from_this<GstChannel> {
public:
    GstChannel(std::string uri, double startMs, int loops);
    ~GstChannel() override;
    void start();  // keeps itself alive until it ends or is stopped
    void stop() override;
    double position() const override;
    double volume() const override { return volume_; }
    void setVolume(double v) override;

private:
    static gboolean onMessage(GstBus* bus, GstMessage* msg, gpointer data);
    void seekToStart();
    void teardown();

    std::string uri_;
    double startMs_;
    int remaining_;
    double volume_ = 1;
    double lastPosition_;
    GstElement* pipeline_ = nullptr;
    guint watch_ = 0;
    bool prerolled_ = false;
    std::shared_ptr<GstChannel> self_;
};

}  // namespace rt::desktop
