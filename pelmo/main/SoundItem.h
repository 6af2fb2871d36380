// One loadable, playable sound: an effect (no fades) or background music (fades in and out).
#pragma once

#include <cstdint>
#include <memory>

#include "pelmo/main/SoundManageBase.h"

namespace pelmo {

class SoundItem : public SoundManageBase {
public:
    explicit SoundItem(bool isAddVoice = true) : isAddVoice(isAddVoice) {}

    std::int32_t times = 99999;  // repeat count of every play: practically endless by default
    bool isAddVoice;
    std::shared_ptr<rt::Sound> music;  // none after a load error, for good
    std::shared_ptr<rt::SoundChannel> musicChannel;
    bool musicIsPlaying = false;

    // Drops the previous sound and streams url (10000 ms pre-buffer), playing while it loads.
    void playMusic(const rt::String& url);
    // From the beginning, replacing the current channel; fades in when fades are on.
    void startMusic();
    // Fades out (fades on) or stops at once (fades off).
    void stopMusic();
    // false stops the channel, keeping its position; true plays on from there, at full volume, only while
    // the item is meant to be sounding.
    void pauseMusic(bool play);

private:
    rt::Listener onIoError_;
};

}  // namespace pelmo
