#include "pelmo/main/SoundItem.h"

namespace pelmo {

void SoundItem::playMusic(const rt::String& url) {
    musicIsPlaying = false;
    if (musicChannel) musicChannel->stop();
    if (music) {
        music->removeEventListener(rt::ErrorEvent::IO_ERROR, onIoError_);
        try {
            music->close();
        } catch (const rt::Error&) {
            // A stream that finished or failed has nothing to close.
        }
    }
    music = rt::platform().audio().createSound();
    std::weak_ptr<SoundItem> weak = std::static_pointer_cast<SoundItem>(shared_from_this());
    std::weak_ptr<rt::Sound> loading = music;
    // A sound that cannot be loaded (a path with no file, a file that is no sound) stays silent for good;
    // the maker learns why from the log.
    onIoError_ = rt::listener([weak, loading, url](rt::Event& e) {
        auto self = weak.lock();
        if (!self || !self->music || self->music != loading.lock()) return;
        self->music.reset();
        auto* error = dynamic_cast<rt::ErrorEvent*>(&e);
        rt::platform().debugLog("sound: " + rt::toUtf8(url) +
                                " cannot be played: " + (error ? error->text : std::string("load failed")));
    });
    music->addEventListener(rt::ErrorEvent::IO_ERROR, onIoError_);
    music->load(url, 10000);
    startMusic();
}

void SoundItem::startMusic() {
    musicIsPlaying = true;
    if (music) {
        if (musicChannel) musicChannel->stop();
        musicChannel = music->play(0, times);
    }
    if (isAddVoice) setSoundAdd(musicChannel, 4000);
}

void SoundItem::stopMusic() {
    musicIsPlaying = false;
    setSoundLess(musicChannel, isAddVoice ? 1500 : 0);
}

void SoundItem::pauseMusic(bool play) {
    if (!musicChannel || !music) return;
    if (!play) {
        musicChannel->stop();
        return;
    }
    // stopMusic clears this flag, so resuming does not revive music that was stopped during the
    // pause.
    if (!musicIsPlaying) return;
    // Read before the old channel is stopped and replaced.
    double position = musicChannel->position();
    musicChannel->stop();
    musicChannel = music->play(position, times);
}

}  // namespace pelmo
