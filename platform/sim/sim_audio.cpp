/*
 * Simulates sounds and their channels on the simulated clock, without producing audio. A load
 * stays open until completeLoad, failLoad or close ends it, and playback may begin before then.
 * Channel positions are computed from elapsed clock time, and a timer ends a channel once its
 * sound's length is known. Calls and completions are recorded as text lines in the audio object.
 */
#include "platform/sim/sim_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/sim/sim_clock.h"

namespace rt::sim {

namespace {
// %g drops trailing zeros, so 1500.0 is recorded as "1500", and keeps six significant digits.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
}  // namespace

// ---- SimChannel -----------------------------------------------------------------------------------

SimChannel::SimChannel(SimAudio& audio, std::shared_ptr<SimSound> sound, double startMs, int plays)
    : audio_(audio),
      sound_(std::move(sound)),
      startMs_(startMs),
      plays_(plays),
      startedAt_(audio.clock().time()) {}

SimChannel::~SimChannel() {
    if (endTimer_) audio_.clock().clearTimer(endTimer_);
}

// Each repeat starts again at startMs_, not at 0. With length 1000, start 200 and 2 plays, a
// segment is 800: after 900 ms the position is 200 + 100 = 300, and from 1600 ms on it is 1000.
// Until the sound is loaded the position simply grows with the clock.
double SimChannel::position() const {
    if (!playing_) return stoppedAt_;
    double elapsed = audio_.clock().time() - startedAt_;
    double len = sound_->length_;
    if (sound_->state_ == SimSound::State::Loaded && len > startMs_) {
        double segment = len - startMs_;
        if (elapsed >= segment * plays_) return len;
        return startMs_ + std::fmod(elapsed, segment);
    }
    return startMs_ + elapsed;
}

void SimChannel::stop() {
    if (!playing_) return;
    // Must be read while playing_ is still true, because afterwards position() returns stoppedAt_
    // itself.
    stoppedAt_ = position();
    playing_ = false;
    if (endTimer_) audio_.clock().clearTimer(endTimer_);
    endTimer_ = 0;
    audio_.record("stop " + toUtf8(sound_->url_) + " " + num(stoppedAt_));
}

void SimChannel::setVolume(double v) {
    // std::clamp would let NaN through.
    if (std::isnan(v)) v = 0;
    volume_ = std::clamp(v, 0.0, 1.0);
    volumes_.emplace_back(audio_.clock().time(), volume_);
}

// Called from both play() and completeLoad(); the guard keeps it to one timer, whichever comes
// first. Time is counted from the start of play, so a 1000 ms sound loaded 400 ms into one play
// has 600 ms left. If the end has already passed, or the start lies beyond it, the timer is set
// with 0.
void SimChannel::schedule() {
    if (!playing_ || endTimer_ || sound_->state_ != SimSound::State::Loaded) return;
    double len = sound_->length_;
    double total = len > startMs_ ? (len - startMs_) * plays_ : 0;
    double left = std::max(0.0, startedAt_ + total - audio_.clock().time());
    // A weak reference keeps the timer from prolonging the channel's life. It needs a shared_ptr
    // owner, so this cannot run from the constructor.
    std::weak_ptr<SimChannel> weak = weak_from_this();
    endTimer_ = audio_.clock().setTimeout(left, [weak] {
        if (auto self = weak.lock()) self->finish();
    });
}

void SimChannel::finish() {
    endTimer_ = 0;
    if (!playing_) return;
    // State is settled before the event goes out, so a listener finds the channel stopped at the
    // sound's full length.
    stoppedAt_ = sound_->length_;
    playing_ = false;
    audio_.record("complete " + toUtf8(sound_->url_));
    Event done(SOUND_COMPLETE);
    dispatchEvent(done);
}

// ---- SimSound -------------------------------------------------------------------------------------

void SimSound::load(const String& url, double bufferTimeMs) {
    url_ = url;
    buffer_ = bufferTimeMs;
    length_ = 0;
    state_ = State::Loading;
    audio_.record("load " + toUtf8(url) + " " + num(bufferTimeMs));
    std::weak_ptr<SimSound> weak = weak_from_this();
    // OPEN is posted, so listeners added right after load() still receive it. It is dropped if the
    // load has ended by then.
    audio_.clock().post([weak] {
        auto self = weak.lock();
        if (!self || self->state_ != State::Loading) return;
        Event open(Event::OPEN);
        self->dispatchEvent(open);
    });
}

void SimSound::close() {
    audio_.record("close " + toUtf8(url_));
    if (state_ != State::Loading)
        throw Error("Error #2029: This URLStream object does not have a stream opened.");
    state_ = State::Closed;
}

std::shared_ptr<SoundChannel> SimSound::play(double startMs, int loops) {
    // Recorded with the raw arguments, even when no channel is returned.
    audio_.record("play " + toUtf8(url_) + " " + num(startMs) + " " + std::to_string(loops));
    if (state_ == State::Idle || state_ == State::Failed || !audio_.channelsAvailable()) return nullptr;
    if (std::isnan(startMs) || startMs < 0) startMs = 0;
    // Zero or negative loops still play once.
    auto ch = std::make_shared<SimChannel>(audio_, shared_from_this(), startMs, std::max(1, loops));
    // Sound and channel now own each other; ~SimAudio breaks the cycle.
    channels_.push_back(ch);
    ch->schedule();
    return ch;
}

void SimSound::completeLoad(double lengthMs) {
    if (state_ != State::Loading) return;
    state_ = State::Loaded;
    // State and length must be set before scheduling, which depends on both.
    length_ = lengthMs;
    for (auto& ch : channels_) ch->schedule();
    guarded([&] {
        Event done(Event::COMPLETE);
        dispatchEvent(done);
    });
}

void SimSound::failLoad(std::string text) {
    if (state_ != State::Loading) return;
    state_ = State::Failed;
    if (text.empty()) text = "Error #2032: Stream Error. URL: " + toUtf8(url_);
    guarded([&] {
        ErrorEvent err(ErrorEvent::IO_ERROR, text, 2032);
        dispatchEvent(err);
    });
}

// ---- SimAudio -------------------------------------------------------------------------------------

SimAudio::~SimAudio() {
    // A channel released here may clear its timer, so the clock must still be alive.
    for (auto& s : sounds_) s->channels_.clear();  // channels hold their sound
}

std::shared_ptr<Sound> SimAudio::createSound() {
    auto s = std::make_shared<SimSound>(*this);
    sounds_.push_back(s);
    return s;
}

void SimAudio::setAudioPlaybackMode(const String& mode) {
    // A configured error leaves the mode unchanged and records nothing.
    if (!modeError_.empty()) throw Error(modeError_);
    mode_ = mode;
    record("mode " + toUtf8(mode));
}

std::shared_ptr<SimSound> SimAudio::soundFor(const String& url) const {
    // Searched newest first, so a URL loaded twice yields the later sound.
    for (auto it = sounds_.rbegin(); it != sounds_.rend(); ++it)
        if ((*it)->url() == url) return *it;
    return nullptr;
}

std::vector<std::shared_ptr<SimChannel>> SimAudio::playingChannels() const {
    std::vector<std::shared_ptr<SimChannel>> out;
    for (const auto& s : sounds_)
        for (auto& ch : s->channels())
            if (ch->playing()) out.push_back(ch);
    return out;
}

}  // namespace rt::sim
