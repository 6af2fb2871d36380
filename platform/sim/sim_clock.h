// The virtual clock of the simulated device: time moves only when a test advances it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "runtime/platform/platform.h"

namespace rt::sim {

class SimClock : public Clock {
public:
    // Wall clock at virtual time 0: 2024-01-01T00:00:00Z.
    static constexpr double kDefaultEpochMs = 1704067200000.0;

    std::int64_t getTimer() const override;
    double now() const override { return wallAtZero_ + time_; }
    int timezoneOffsetMinutes(double) const override { return tzOffset_; }
    // A negative or NaN delay counts as 0. Repeating timers have a period of at least 1 ms.
    TimerId setTimeout(double ms, std::function<void()> fn) override;
    TimerId setInterval(double ms, std::function<void()> fn) override;
    void clearTimer(TimerId id) override;
    void post(std::function<void()> fn) override;

    // ---- test side ----
    double time() const { return time_; }  // virtual ms since start, with fractions
    // Runs what is posted, then every timer and frame due up to time() + ms in time order (timers before a
    // frame due at the same instant; timers of one instant in creation order), each followed by what it
    // posted; then time() becomes time() + ms.
    void advance(double ms);
    void runFor(double ms) { advance(ms); }
    // Runs the posted callbacks (and what they post in turn); time does not move.
    void runPending();

    void setNow(double epochMs) { wallAtZero_ = epochMs - time_; }
    // The value timezoneOffsetMinutes gives, as Date.getTimezoneOffset: UTC minus local (UTC+8 is -480).
    void setTimezoneOffset(int minutes) { tzOffset_ = minutes; }

    std::size_t timerCount() const { return timers_.size(); }
    bool isLive(TimerId id) const { return timers_.count(id) != 0; }
    std::optional<double> nextTimerDue() const;
    std::size_t pendingPosts() const { return posts_.size(); }

    // Frames: `run` is called at each multiple of 1000 / rate() ms (counted from the last change of rate).
    void setFrameSource(std::function<double()> rate, std::function<void()> run);
    void setFramesEnabled(bool on) { framesOn_ = on; }
    // The frame timer is off while frames have nothing to do (the platform's call); when it comes back the
    // next frame is the first multiple not before then.
    void setFramesIdle(bool idle) { framesIdle_ = idle; }
    bool framesIdle() const { return framesIdle_; }
    bool framesEnabled() const { return framesOn_; }
    std::uint64_t frameCount() const { return frames_; }
    std::optional<double> nextFrameDue() const;

private:
    struct Timer {
        double due;
        double period;  // 0: one-shot
        std::shared_ptr<std::function<void()>> fn;
    };
    TimerId add(double ms, double period, std::function<void()> fn);
    void fireTimer(TimerId id);
    void runFrame();
    void countStep(double at);

    double time_ = 0;
    double wallAtZero_ = kDefaultEpochMs;
    int tzOffset_ = 0;
    TimerId nextId_ = 1;
    std::map<TimerId, Timer> timers_;
    std::set<std::pair<double, TimerId>> queue_;  // due time, then creation order
    std::deque<std::function<void()>> posts_;

    std::function<double()> rate_;
    std::function<void()> frame_;
    bool framesOn_ = true;
    bool framesIdle_ = false;
    std::uint64_t frames_ = 0;
    double frameBase_ = 0;          // frames are due at frameBase_ + k * 1000 / frameBaseRate_
    double frameBaseRate_ = 0;      // 0 until the first frame
    std::uint64_t frameIndex_ = 0;  // k of the last frame
    double lastFrame_ = 0;

    double stepTime_ = -1;  // runaway guard: steps at one instant
    std::uint64_t stepsAtTime_ = 0;
};

}  // namespace rt::sim
