#include "platform/desktop/sound.h"

#include <algorithm>
#include <cmath>

#include "platform/desktop/gobj.h"

namespace rt::desktop {

namespace {

GstElement* makePlaybin(const std::string& uri, GstElement* audioSink) {
    GstElement* p = gst_element_factory_make("playbin", nullptr);
    if (!p) return nullptr;
    g_object_set(p, "uri", uri.c_str(), nullptr);
    // Sound files only: no video branch, no subtitles.
    GstElement* videoSink = gst_element_factory_make("fakesink", nullptr);
    if (videoSink) g_object_set(p, "video-sink", videoSink, nullptr);
    if (audioSink) g_object_set(p, "audio-sink", audioSink, nullptr);
    return p;
}

double nsToMs(gint64 ns) { return double(ns) / 1e6; }

}  // namespace

std::string soundUri(const String& url, const std::filesystem::path& installDir) {
    std::string u = toUtf8(url);
    if (u.empty()) return "";
    GChars scheme(g_uri_parse_scheme(u.c_str()));
    std::filesystem::path file;
    bool inPackage = true;  // a package address (relative or app:/) may not leave the package
    if (scheme && std::string_view(scheme.get()).size() > 1) {
        std::string s = scheme.get();
        for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (s == "file" || s == "http" || s == "https") return u;
        if (s != "app") return "";
        std::string rest = u.substr(4);
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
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
        auto rel = file.lexically_relative(installDir.lexically_normal());
        if (rel.empty() || *rel.begin() == "..") return "";
    }
    GChars uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

GstAudio::GstAudio(std::filesystem::path installDir) : installDir_(std::move(installDir)) {}

std::shared_ptr<Sound> GstAudio::createSound() { return std::make_shared<GstSound>(installDir_); }

void GstAudio::setAudioPlaybackMode(const String& mode) { mode_ = mode; }

// ---- Sound -----------------------------------------------------------------------------------------

GstSound::~GstSound() { stopProbe(); }

void GstSound::load(const String& url, double /*bufferTimeMs*/) {
    // Local files need no pre-buffer, and playbin buffers network streams on its own.
    stopProbe();
    url_ = url;
    uri_ = soundUri(url, installDir_);
    failed_ = false;
    lengthMs_ = 0;
    auto self = shared_from_this();
    auto failLater = [self](std::string why) {
        rt::platform().clock().post([self, why] {
            self->failed_ = true;
            ErrorEvent e(ErrorEvent::IO_ERROR, "Error #2032: Stream Error. " + why, 2032);
            self->dispatchEvent(e);
        });
    };
    if (uri_.empty()) return failLater("URL: " + toUtf8(url));
    probe_ = makePlaybin(uri_, gst_element_factory_make("fakesink", nullptr));
    if (!probe_) return failLater("no playbin element (GStreamer base plugins missing)");
    GstBus* bus = gst_element_get_bus(probe_);
    probeWatch_ = gst_bus_add_watch(bus, &GstSound::onProbeMessage, this);
    gst_object_unref(bus);
    if (gst_element_set_state(probe_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        stopProbe();
        failLater("URL: " + toUtf8(url));
    }
}

void GstSound::stopProbe() {
    if (probeWatch_) g_source_remove(probeWatch_);
    probeWatch_ = 0;
    if (probe_) {
        gst_element_set_state(probe_, GST_STATE_NULL);
        gst_object_unref(probe_);
        probe_ = nullptr;
    }
}

gboolean GstSound::onProbeMessage(GstBus*, GstMessage* msg, gpointer data) {
    auto* self = static_cast<GstSound*>(data);
    auto keep = self->shared_from_this();
    switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_ASYNC_DONE: {
            gint64 duration = 0;
            if (gst_element_query_duration(self->probe_, GST_FORMAT_TIME, &duration) && duration > 0)
                self->lengthMs_ = nsToMs(duration);
            self->probeWatch_ = 0;
            self->stopProbe();
            rt::guarded([&] {
                Event open(Event::OPEN);
                self->dispatchEvent(open);
                Event complete(Event::COMPLETE);
                self->dispatchEvent(complete);
            });
            return G_SOURCE_REMOVE;
        }
        case GST_MESSAGE_ERROR: {
            GError* raw = nullptr;
            gst_message_parse_error(msg, &raw, nullptr);
            GErrorPtr error(raw);
            self->failed_ = true;
            self->probeWatch_ = 0;
            self->stopProbe();
            rt::guarded([&] {
                ErrorEvent e(ErrorEvent::IO_ERROR,
                             "Error #2032: Stream Error. URL: " + toUtf8(self->url_) + " (" +
                                 errorText(error.get()) + ")",
                             2032);
                self->dispatchEvent(e);
            });
            return G_SOURCE_REMOVE;
        }
        default:
            return G_SOURCE_CONTINUE;
    }
}

void GstSound::close() {
    if (!probe_) throw rt::Error("Error #2029: This URLStream object does not have a stream opened.");
    stopProbe();
}

std::shared_ptr<SoundChannel> GstSound::play(double startMs, int loops) {
    if (failed_ || uri_.empty()) return nullptr;
    auto channel = std::make_shared<GstChannel>(uri_, startMs, loops);
    channel->start();
    return channel;
}

// ---- Channel ---------------------------------------------------------------------------------------

GstChannel::GstChannel(std::string uri, double startMs, int loops)
    : uri_(std::move(uri)),
      startMs_(std::isfinite(startMs) && startMs > 0 ? startMs : 0),
      remaining_(std::max(1, loops)),
      lastPosition_(startMs_) {}

GstChannel::~GstChannel() { teardown(); }

void GstChannel::start() {
    pipeline_ = makePlaybin(uri_, nullptr);  // playbin's own autoaudiosink; a fake sink without a device
    if (!pipeline_) return;
    g_object_set(pipeline_, "volume", volume_, nullptr);
    GstBus* bus = gst_element_get_bus(pipeline_);
    watch_ = gst_bus_add_watch(bus, &GstChannel::onMessage, this);
    gst_object_unref(bus);
    self_ = shared_from_this();
    if (startMs_ > 0) {
        gst_element_set_state(pipeline_, GST_STATE_PAUSED);  // seek once prerolled, then play
    } else {
        prerolled_ = true;
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
}

void GstChannel::seekToStart() {
    gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            gint64(startMs_ * 1e6));
}

gboolean GstChannel::onMessage(GstBus*, GstMessage* msg, gpointer data) {
    auto* self = static_cast<GstChannel*>(data);
    auto keep = self->shared_from_this();
    switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_ASYNC_DONE:
            if (!self->prerolled_) {
                self->prerolled_ = true;
                self->seekToStart();
                gst_element_set_state(self->pipeline_, GST_STATE_PLAYING);
            }
            return G_SOURCE_CONTINUE;
        case GST_MESSAGE_EOS:
            if (--self->remaining_ > 0) {
                self->seekToStart();  // each repetition starts again at the start position
                return G_SOURCE_CONTINUE;
            }
            {
                gint64 duration = 0;
                if (gst_element_query_duration(self->pipeline_, GST_FORMAT_TIME, &duration) && duration > 0)
                    self->lastPosition_ = nsToMs(duration);
            }
            self->watch_ = 0;
            self->teardown();
            rt::guarded([&] {
                Event done(SoundChannel::SOUND_COMPLETE);
                self->dispatchEvent(done);
            });
            self->self_.reset();
            return G_SOURCE_REMOVE;
        case GST_MESSAGE_ERROR: {
            GError* raw = nullptr;
            gst_message_parse_error(msg, &raw, nullptr);
            GErrorPtr error(raw);
            if (rt::Platform::installed())
                rt::platform().debugLog("sound: cannot play " + self->uri_ + ": " + errorText(error.get()));
            self->watch_ = 0;
            self->teardown();
            self->self_.reset();
            return G_SOURCE_REMOVE;
        }
        default:
            return G_SOURCE_CONTINUE;
    }
}

double GstChannel::position() const {
    if (!pipeline_ || !prerolled_) return lastPosition_;
    gint64 pos = 0;
    if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &pos) && pos >= 0) return nsToMs(pos);
    return lastPosition_;
}

void GstChannel::setVolume(double v) {
    volume_ = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0;
    if (pipeline_) g_object_set(pipeline_, "volume", volume_, nullptr);
}

void GstChannel::stop() {
    if (!pipeline_) return;
    lastPosition_ = position();
    teardown();
    self_.reset();
}

void GstChannel::teardown() {
    if (watch_) g_source_remove(watch_);
    watch_ = 0;
    if (pipeline_) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }
}

}  // namespace rt::desktop
