/*
 * Moves virtual time from one due instant to the next: advance takes the earlier of the next timer
 * and the next frame, sets time_ to it, runs that one callback, then drains the posts before
 * looking again. Timers sit in timers_ by id and in queue_ by due time and id, so a change to one
 * has to be matched in the other. Frames are not queued; nextFrameDue works out the next one from
 * the rate and the base that runFrame keeps.
 */
#include "platform/sim/sim_clock.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace rt::sim {

namespace {
double delayOf(double ms) { return std::isnan(ms) || ms < 0 ? 0 : ms; }
// A loop that keeps scheduling work at one instant never lets time move; stop it loudly instead of hanging.
constexpr std::uint64_t kMaxStepsPerInstant = 1'000'000;
}  // namespace

std::int64_t SimClock::getTimer() const { return static_cast<std::int64_t>(std::floor(time_)); }

TimerId SimClock::add(double ms, double period, std::function<void()> fn) {
    TimerId id = nextId_++;
    double due = time_ + delayOf(ms);
    timers_.emplace(id, Timer{due, period, std::make_shared<std::function<void()>>(std::move(fn))});
    queue_.emplace(due, id);
    return id;
}

TimerId SimClock::setTimeout(double ms, std::function<void()> fn) { return add(ms, 0, std::move(fn)); }

TimerId SimClock::setInterval(double ms, std::function<void()> fn) {
    // fireTimer takes a period of 0 for a one-shot, so an interval of 0 or 0.4 ms becomes 1.
    double period = std::max(1.0, delayOf(ms));
    return add(period, period, std::move(fn));
}

void SimClock::clearTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // The entry is found by its exact due time, so it goes while the timer still holds that value.
    queue_.erase({it->second.due, id});
    timers_.erase(it);
}

void SimClock::post(std::function<void()> fn) { posts_.push_back(std::move(fn)); }

std::optional<double> SimClock::nextTimerDue() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.begin()->first;
}

void SimClock::setFrameSource(std::function<double()> rate, std::function<void()> run) {
    rate_ = std::move(rate);
    frame_ = std::move(run);
    frameBase_ = lastFrame_ = time_;
    frameBaseRate_ = 0;
    frameIndex_ = 0;
}

std::optional<double> SimClock::nextFrameDue() const {
    if (!framesOn_ || framesIdle_ || !frame_ || !rate_) return std::nullopt;
    double rate = rate_();
    if (!(rate > 0) || std::isinf(rate)) return std::nullopt;
    // A new rate counts its multiples from the last frame.
    double base = rate == frameBaseRate_ ? frameBase_ : lastFrame_;
    double index = rate == frameBaseRate_ ? static_cast<double>(frameIndex_) : 0;
    // k * 1000 / rate keeps whole-millisecond multiples exact (3 frames at 60 Hz end at 50, not 50.000…1).
    double due = base + (index + 1) * 1000.0 / rate;
    // With base 0, 10 Hz, last k = 2 and time 450, the frame at 300 was missed: ceil(4.5) is 5, so
    // 500 is next.
    if (due < time_) {
        // Frames were off: the next one is the first multiple not before now, with no burst to catch up.
        double k = std::ceil((time_ - base) * rate / 1000.0 - 1e-9);
        due = base + k * 1000.0 / rate;
        if (due < time_) due = base + (k + 1) * 1000.0 / rate;
    }
    return due;
}

void SimClock::runFrame() {
    double rate = rate_();
    if (rate != frameBaseRate_) {
        frameBase_ = lastFrame_;
        frameBaseRate_ = rate;
    }
    // Taken from the time rather than counted up, as multiples may have been skipped: at 500 with
    // base 0 and 10 Hz it is 5.
    frameIndex_ = static_cast<std::uint64_t>(std::llround((time_ - frameBase_) * rate / 1000.0));
    lastFrame_ = time_;
    ++frames_;
    guarded(frame_);
}

void SimClock::countStep(double at) {
    if (at != stepTime_) {
        stepTime_ = at;
        stepsAtTime_ = 0;
    }
    if (++stepsAtTime_ > kMaxStepsPerInstant)
        throw std::logic_error("SimClock: more than a million callbacks at t=" + std::to_string(at) +
                               " ms; something keeps rescheduling itself without delay");
}

void SimClock::runPending() {
    while (!posts_.empty()) {
        countStep(time_);
        // Taken off the queue before it runs; what it posts goes to the back and runs in this same
        // loop.
        auto fn = std::move(posts_.front());
        posts_.pop_front();
        if (fn) guarded(fn);
    }
}

void SimClock::fireTimer(TimerId id) {
    auto it = timers_.find(id);
    Timer& t = it->second;
    queue_.erase({t.due, id});
    auto fn = t.fn;  // keeps the callable alive if the callback clears its own timer
    if (t.period > 0) {
        // Counted from the old due time, and queued before the callback runs so that the callback
        // can clear it.
        t.due += t.period;
        queue_.emplace(t.due, id);
    } else {
        timers_.erase(it);
    }
    guarded(*fn);
}

void SimClock::advance(double ms) {
    runPending();
    double target = time_ + delayOf(ms);
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (;;) {
        double t = queue_.empty() ? inf : queue_.begin()->first;
        auto f = nextFrameDue();
        double fd = f ? *f : inf;
        double next = std::min(t, fd);
        // A callback due exactly at the target still runs: advance(100) from 0 fires a timer due
        // at 100.
        if (next > target) break;
        if (next > time_) time_ = next;
        countStep(time_);
        if (t <= fd)
            fireTimer(queue_.begin()->second);
        else
            runFrame();
        runPending();
    }
    time_ = target;
}

}  // namespace rt::sim
