/*
 * Keeps one SoundItem per address in two maps, effects without fades and background music with
 * them; a request restarts the item already held for its address or makes and loads a new one, and
 * stopping leaves the items in place.
 */
#include "pelmo/main/SoundManage.h"

#include "pelmo/lib/util/Holders.h"

namespace pelmo {

SoundManage SoundManage::e;

namespace {

void startOrCreate(std::map<rt::String, std::shared_ptr<SoundItem>>& items, const rt::Value& request,
                   bool fades, std::shared_ptr<SoundItem>* started = nullptr) {
    rt::String url = request.get(u"url").toString();
    // operator[] adds an empty slot for a new address, and the reference lets the item made below
    // land in it.
    auto& item = items[url];
    if (item) {
        item->startMusic();
    } else {
        item = std::make_shared<SoundItem>(fades);
        item->times = request.get(u"loop").toInt32();
        item->playMusic(url);
    }
    if (started) *started = item;
}

}  // namespace

void SoundManage::playLocalSound(const rt::Value& request) { startOrCreate(list, request, false); }

void SoundManage::stopSound() {
    for (auto& [url, item] : list) item->stopMusic();
}

void SoundManage::playLocalBackSound(const rt::Value& request) {
    // Stopping must come first: afterwards it would also fade out the item just started.
    stopBackSound();
    startOrCreate(bgList, request, true, &bgSoundItem);
}

void SoundManage::stopBackSound() {
    for (auto& [url, item] : bgList) item->stopMusic();
}

void SoundManage::pauseMusic(bool play) {
    if (bgSoundItem) bgSoundItem->pauseMusic(play);
}

void SoundManage::reset() { e = SoundManage(); }
PELMO_SERVICE_RESET(SoundManage::reset);

}  // namespace pelmo
