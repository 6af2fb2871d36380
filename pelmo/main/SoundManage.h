// The page's sounds, played by the host: effects (full volume at once, stopped at once) and background
// music (fades, pauses with the application). Every address keeps its item for the life of the process.
#pragma once

#include <map>
#include <memory>

#include "pelmo/main/SoundItem.h"

namespace pelmo {

class SoundManage {
public:
    static SoundManage e;  // the single instance, made when the program loads

    std::map<rt::String, std::shared_ptr<SoundItem>> list;    // effects, by address
    std::map<rt::String, std::shared_ptr<SoundItem>> bgList;  // background music, by address
    std::shared_ptr<SoundItem> bgSoundItem;                   // the background item started last

    // request: {url, loop}; a missing loop is 0. An address played before restarts with its first loop.
    void playLocalSound(const rt::Value& request);
    void stopSound();
    // Every background item fades out while the requested one (re)starts with a fade-in.
    void playLocalBackSound(const rt::Value& request);
    void stopBackSound();
    void pauseMusic(bool play);

    static void reset();  // forgets every item (tests); their ramps end with them
};

}  // namespace pelmo
