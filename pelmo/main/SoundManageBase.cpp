/*
 * Drives volume fades with two timers: a repeating one that moves the volume by one step, and a
 * single one that ends the fade after t ms. cancelRamp clears both together, and their zero ids
 * mean that no fade is running.
 */
#include "pelmo/main/SoundManageBase.h"

namespace pelmo {

template <class F>
rt::TimerId SoundManageBase::after(double ms, bool repeat, F fn) {
    std::weak_ptr<SoundManageBase> weak = weak_from_this();
    auto tick = [weak, fn = std::move(fn)] {
        // The item is held strongly just for the length of one tick, so a running timer does not
        // prolong its life.
        if (auto self = weak.lock()) fn(*self);
    };
    auto& clock = rt::platform().clock();
    return repeat ? clock.setInterval(ms, std::move(tick)) : clock.setTimeout(ms, std::move(tick));
}

void SoundManageBase::cancelRamp() {
    auto& clock = rt::platform().clock();
    if (rampTimer_) clock.clearTimer(rampTimer_);
    if (endTimer_) clock.clearTimer(endTimer_);
    rampTimer_ = endTimer_ = 0;
}

void SoundManageBase::setSoundAdd(const std::shared_ptr<rt::SoundChannel>& soundChannel, double t) {
    if (!soundChannel) return;
    cancelRamp();
    if (t == 0) return;
    // With t = 4000 a tick comes every 80 ms, and about 50 steps of 0.02 take the volume from 0 to
    // 1.
    rampTimer_ = after(t * 2 / 100, true, [ch = soundChannel](SoundManageBase& self) {
        double v = ch->volume() + self.spike;
        ch->setVolume(v);
        if (v >= self.musicVoice) self.cancelRamp();
    });
    endTimer_ = after(t, false, [](SoundManageBase& self) { self.cancelRamp(); });
    soundChannel->setVolume(0);
}

void SoundManageBase::setSoundLess(const std::shared_ptr<rt::SoundChannel>& soundChannel, double t) {
    if (!soundChannel) return;
    cancelRamp();
    if (t == 0) {
        soundChannel->stop();
        return;
    }
    rampTimer_ = after(t * 2 / 100, true, [ch = soundChannel](SoundManageBase& self) {
        double v = ch->volume() - self.spike;
        ch->setVolume(v);
        if (v <= 0) {
            self.cancelRamp();
            ch->stop();
        }
    });
    // Stops the channel at t ms if the ticks have not got there. A channel starting at 0.5 with t
    // = 1500 needs about 25 ticks of 30 ms and stops after some 750 ms.
    endTimer_ = after(t, false, [ch = soundChannel](SoundManageBase& self) {
        self.cancelRamp();
        ch->stop();
    });
}

}  // namespace pelmo
