#include "platform/desktop/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/desktop/gobj.h"

namespace rt::desktop {

namespace {

GstElement* makePlaybin(const std::string& uri, GstElement* audioSink) {
    // Sound files only: no video branch, no subtitles.
    GstElement* p = gst_element_factory_make("playbin", nullptr);
    if (!p) return nullptr;
    g_object_set(p, "uri", uri.c_str(), nullptr);
    GstElement* videoSink = gst_element_factory_make("fakesink", nullptr);
    if (videoSink) g_object_set(p, "video-sink", videoSink, nullptr);
    if (audioSink) g_object_set(p, "audio-sink", audioSink, nullptr);
    return p;
}

double nsToMs(gint64 ns) { return double(ns) / 1e6; }

// A flushing seek; accurate only where a start position asks for it (a seek to 0 is always exact).
void seekTo(GstElement* bin, double ms) {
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

}  // namespace

std::string soundUri(const String& url, const std::filesystem::path& installDir) {
    std::string u = toUtf8(url);
    if (u.empty()) return "";
    GChars scheme(g_uri_parse_scheme(u.c_str()));
    std::filesystem::path file;
    bool inPackage = true;  // a package address (relative or app:/) may not leave the package
    if (scheme && std::string_view(scheme.get()).size() > 1) {
        const std::string s = rt::asciiLowered(std::string(scheme.get()));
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

GstAudio::GstAudio(std::filesystem::path installDir, Output output)
    : installDir_(std::move(installDir)), output_(output) {
    const char* env = std::getenv("PELMO_AUDIO");
    if (output_ == Output::Auto && env && std::string_view(env) == "none") output_ = Output::Headless;
}

std::shared_ptr<Sound> GstAudio::createSound() { return std::make_shared<GstSound>(*this, installDir_); }

void GstAudio::setAudioPlaybackMode(const String& mode) { mode_ = mode; }

bool GstAudio::headless() {
    if (headless_ >= 0) return headless_;
    if (output_ != Output::Auto) {
        headless_ = output_ == Output::Headless;
        return headless_;
    }
    // autoaudiosink falls back to a fake sink when no device answers; find out once which it picked.
    headless_ = 1;
    if (GstElement* probe = gst_element_factory_make("autoaudiosink", nullptr)) {
        gst_object_ref_sink(probe);
        if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE && GST_IS_BIN(probe)) {
            GstIterator* it = gst_bin_iterate_elements(GST_BIN(probe));
            GValue item = G_VALUE_INIT;
            if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
                auto* child = GST_ELEMENT(g_value_get_object(&item));
                GstElementFactory* f = gst_element_get_factory(child);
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

// ---- Sound -----------------------------------------------------------------------------------------

GstSound::~GstSound() {
    while (!pipes_.empty()) drop(pipes_.back().get());
}

void GstSound::load(const String& url, double /*bufferTimeMs*/) {
    // Local files need no pre-buffer, and playbin buffers network streams on its own.
    while (!pipes_.empty()) drop(pipes_.back().get());
    url_ = url;
    uri_ = soundUri(url, installDir_);
    failed_ = false;
    lengthMs_ = 0;
    loading_ = true;
    if (uri_.empty()) return fail("URL: " + toUtf8(url));
    // A path with no file behind it is said plainly: GStreamer refuses it only as a failed state change.
    GChars file(g_filename_from_uri(uri_.c_str(), nullptr, nullptr));
    std::error_code ec;
    if (file && !std::filesystem::exists(file.get(), ec))
        return fail("URL: " + toUtf8(url) + " (no such file: " + file.get() + ")");
    if (!newPipe())
        return fail("URL: " + toUtf8(url) + " (GStreamer cannot open it; are its base plugins installed?)");
}

void GstSound::fail(const std::string& why) {
    // Reported later, on the loop, as a device reports a stream error.
    loading_ = false;
    failed_ = true;
    std::weak_ptr<GstSound> weak = shared_from_this();
    rt::platform().clock().post([weak, why] {
        auto self = weak.lock();
        if (!self) return;
        ErrorEvent e(ErrorEvent::IO_ERROR, "Error #2032: Stream Error. " + why, 2032);
        self->dispatchEvent(e);
    });
}

GstSound::Pipe* GstSound::newPipe() {
    GstElement* bin = makePlaybin(uri_, audio_.makeAudioSink());
    if (!bin) return nullptr;
    gst_object_ref_sink(bin);
    auto pipe = std::make_unique<Pipe>();
    pipe->sound = this;
    pipe->bin = bin;
    GstBus* bus = gst_element_get_bus(bin);
    pipe->watch = gst_bus_add_watch(bus, &GstSound::onMessage, pipe.get());
    gst_object_unref(bus);
    pipes_.push_back(std::move(pipe));
    Pipe* p = pipes_.back().get();
    if (gst_element_set_state(bin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        drop(p);
        return nullptr;
    }
    return p;
}

GstSound::Pipe* GstSound::idlePipe() {
    Pipe* muted = nullptr;
    Pipe* waiting = nullptr;
    for (auto& p : pipes_) {
        if (p->owner) continue;
        if (p->muted) {
            if (!muted) muted = p.get();
        } else if (p->prerolled) {
            return p.get();
        } else if (!waiting) {
            waiting = p.get();
        }
    }
    if (muted) return muted;
    return waiting ? waiting : newPipe();
}

bool GstSound::hasIdle() const {
    for (auto& p : pipes_)
        if (!p->owner) return true;
    return false;
}

bool GstSound::has(const Pipe* pipe) const {
    for (auto& p : pipes_)
        if (p.get() == pipe) return true;
    return false;
}

void GstSound::release(Pipe* pipe) {
    pipe->owner = nullptr;
    std::size_t idle = 0;
    for (auto& p : pipes_)
        if (!p->owner) ++idle;
    if (idle > kIdlePipelines) return drop(pipe);
    GstState state = GST_STATE_NULL;
    gst_element_get_state(pipe->bin, &state, nullptr, 0);
    if (state != GST_STATE_PLAYING) return rewind(pipe);
    g_object_set(pipe->bin, "volume", 0.0, nullptr);
    pipe->muted = true;
    struct Later {
        std::weak_ptr<GstSound> sound;
        Pipe* pipe;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* later = static_cast<Later*>(data);
            auto sound = later->sound.lock();
            if (sound && sound->has(later->pipe) && later->pipe->muted && !later->pipe->owner)
                sound->rewind(later->pipe);
            return G_SOURCE_REMOVE;
        },
        new Later{weak_from_this(), pipe}, [](gpointer data) { delete static_cast<Later*>(data); });
}

void GstSound::rewind(Pipe* pipe) {
    // Paused at the beginning again, so that the next play only has to start it.
    pipe->muted = false;
    gst_element_set_state(pipe->bin, GST_STATE_PAUSED);
    pipe->prerolled = false;
    seekTo(pipe->bin, 0);
}

void GstSound::drop(Pipe* pipe) {
    if (pipe->watch) g_source_remove(pipe->watch);
    gst_element_set_state(pipe->bin, GST_STATE_NULL);
    gst_object_unref(pipe->bin);
    for (auto it = pipes_.begin(); it != pipes_.end(); ++it)
        if (it->get() == pipe) {
            pipes_.erase(it);
            break;
        }
}

gboolean GstSound::onMessage(GstBus*, GstMessage* msg, gpointer data) {
    auto* pipe = static_cast<Pipe*>(data);
    GstSound* sound = pipe->sound;
    auto keep = sound->shared_from_this();
    switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_ASYNC_DONE: {
            pipe->prerolled = true;
            if (pipe->first) {
                pipe->first = false;
                gint64 duration = 0;
                if (gst_element_query_duration(pipe->bin, GST_FORMAT_TIME, &duration) && duration > 0)
                    sound->lengthMs_ = nsToMs(duration);
                if (sound->loading_) {
                    sound->loading_ = false;
                    rt::guarded([&] {
                        Event open(Event::OPEN);
                        sound->dispatchEvent(open);
                        Event complete(Event::COMPLETE);
                        sound->dispatchEvent(complete);
                    });
                }
            }
            if (pipe->owner) pipe->owner->prerolled();
            return G_SOURCE_CONTINUE;
        }
        case GST_MESSAGE_EOS:
            if (pipe->owner) pipe->owner->ended();
            return G_SOURCE_CONTINUE;
        case GST_MESSAGE_ERROR: {
            std::string why = messageError(msg);
            bool loadAnswer = pipe->first && sound->loading_;
            GstChannel* owner = pipe->owner;
            pipe->watch = 0;
            if (owner) {
                auto hold = owner->shared_from_this();
                owner->broke(why);  // drops the pipe
            } else {
                sound->drop(pipe);
            }
            if (loadAnswer) {
                sound->loading_ = false;
                sound->failed_ = true;
                rt::guarded([&] {
                    ErrorEvent e(ErrorEvent::IO_ERROR,
                                 "Error #2032: Stream Error. URL: " + toUtf8(sound->url_) + " (" + why + ")",
                                 2032);
                    sound->dispatchEvent(e);
                });
            }
            return G_SOURCE_REMOVE;
        }
        default:
            return G_SOURCE_CONTINUE;
    }
}

void GstSound::close() {
    if (!loading_) throw rt::Error("Error #2029: This URLStream object does not have a stream opened.");
    loading_ = false;  // what has arrived still plays; no load notice follows
}

std::shared_ptr<SoundChannel> GstSound::play(double startMs, int loops) {
    if (failed_ || uri_.empty()) return nullptr;
    Pipe* pipe = idlePipe();
    if (!pipe) return nullptr;
    auto channel = std::make_shared<GstChannel>(shared_from_this(), pipe, startMs, loops);
    pipe->owner = channel.get();
    channel->start();
    return channel;
}

// ---- Channel ---------------------------------------------------------------------------------------

GstChannel::GstChannel(std::shared_ptr<GstSound> sound, GstSound::Pipe* pipe, double startMs, int loops)
    : sound_(std::move(sound)),
      pipe_(pipe),
      startMs_(std::isfinite(startMs) && startMs > 0 ? startMs : 0),
      remaining_(std::max(1, loops)),
      lastPosition_(startMs_) {}

GstChannel::~GstChannel() {
    if (pipe_) sound_->release(pipe_);
}

void GstChannel::start() {
    self_ = shared_from_this();
    // Plays from inside a sound are rare (a resume after the background): one line each, for diagnosis.
    if (startMs_ > 0)
        logLine("sound: " + toUtf8(sound_->url_) + " plays from " + std::to_string(std::lround(startMs_)) +
                " ms");
    if (pipe_->muted) {
        // A restart on the pipeline that was just stopped: still running, so a flushing seek is all. A sound
        // played again like this gets a second pipeline, prerolled, so its next restart only starts one.
        pipe_->muted = false;
        seekTo(pipe_->bin, startMs_);
        g_object_set(pipe_->bin, "volume", volume_, nullptr);
        if (!sound_->hasIdle()) sound_->newPipe();
        return;
    }
    g_object_set(pipe_->bin, "volume", volume_, nullptr);
    if (startMs_ > 0 && !pipe_->prerolled) {
        waiting_ = true;  // seek once prerolled, then play
        return;
    }
    if (startMs_ > 0) seekTo(pipe_->bin, startMs_);
    gst_element_set_state(pipe_->bin, GST_STATE_PLAYING);
}

void GstChannel::prerolled() {
    if (!waiting_) return;
    waiting_ = false;
    seekTo(pipe_->bin, startMs_);
    gst_element_set_state(pipe_->bin, GST_STATE_PLAYING);
}

void GstChannel::seekToStart() { seekTo(pipe_->bin, startMs_); }

void GstChannel::ended() {
    if (--remaining_ > 0) {
        seekToStart();  // each repetition starts again at the start position
        return;
    }
    gint64 duration = 0;
    if (gst_element_query_duration(pipe_->bin, GST_FORMAT_TIME, &duration) && duration > 0)
        lastPosition_ = nsToMs(duration);
    finish(true);
}

void GstChannel::broke(const std::string& why) {
    logLine("sound: cannot play " + sound_->uri_ + ": " + why);
    sound_->drop(pipe_);
    pipe_ = nullptr;
    finish(false);
}

void GstChannel::finish(bool complete) {
    auto keep = shared_from_this();
    if (pipe_) sound_->release(pipe_);
    pipe_ = nullptr;
    self_.reset();
    if (complete) {
        rt::guarded([&] {
            Event done(SoundChannel::SOUND_COMPLETE);
            dispatchEvent(done);
        });
    }
}

double GstChannel::position() const {
    if (!pipe_ || waiting_) return lastPosition_;
    gint64 pos = 0;
    if (gst_element_query_position(pipe_->bin, GST_FORMAT_TIME, &pos) && pos >= 0) return nsToMs(pos);
    return lastPosition_;
}

void GstChannel::setVolume(double v) {
    volume_ = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0;
    if (pipe_) g_object_set(pipe_->bin, "volume", volume_, nullptr);
}

void GstChannel::stop() {
    if (!pipe_) return;
    lastPosition_ = position();
    finish(false);
}

}  // namespace rt::desktop
