// Volume ramps of a sound item: a fade-in to musicVoice and a fade-out to silence, in steps of `spike`.
// Each item runs at most one ramp; starting one cancels the one before.
#pragma once

#include <memory>

#include "runtime/platform/platform.h"

namespace pelmo {

class SoundManageBase : public std::enable_shared_from_this<SoundManageBase> {
public:
    virtual ~SoundManageBase() = default;

    double musicVoice = 1;  // the volume a fade-in ends at
    double spike = 0.02;    // the volume step of one tick

    // From 0 to musicVoice over t ms, ticking every t * 2 / 100 ms. Nothing without a channel; t = 0 only
    // cancels the running ramp.
    void setSoundAdd(const std::shared_ptr<rt::SoundChannel>& soundChannel, double t);
    // From the channel's volume down to 0 over at most t ms, then the channel stops; t = 0 stops it at once.
    void setSoundLess(const std::shared_ptr<rt::SoundChannel>& soundChannel, double t);

    bool ramping() const { return rampTimer_ != 0 || endTimer_ != 0; }

protected:
    void cancelRamp();

private:
    // Timers hold the item weakly: a ramp of an item that is gone does nothing.
    template <class F>
    rt::TimerId after(double ms, bool repeat, F fn);

    rt::TimerId rampTimer_ = 0;
    rt::TimerId endTimer_ = 0;
};

}  // namespace pelmo
