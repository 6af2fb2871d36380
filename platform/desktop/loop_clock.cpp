#include "platform/desktop/loop_clock.h"

#include <cmath>
#include <ctime>
#include <utility>

namespace rt::desktop {

struct LoopClock::Timer {
    LoopClock* owner;
    TimerId id;
    bool repeat;
    std::shared_ptr<std::function<void()>> fn;
};

LoopClock::LoopClock() : start_(g_get_monotonic_time()) {}

LoopClock::~LoopClock() { clearAll(); }

void LoopClock::clearAll() {
    for (auto& [id, source] : timers_) g_source_remove(source);
    timers_.clear();
    if (drainSource_) g_source_remove(std::exchange(drainSource_, 0));
    posted_.clear();
}

std::int64_t LoopClock::getTimer() const { return (g_get_monotonic_time() - start_) / 1000; }

double LoopClock::now() const { return double(g_get_real_time() / 1000); }

int LoopClock::timezoneOffsetMinutes(double epochMs) const {
    std::time_t t = std::time_t(std::floor(epochMs / 1000));
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return int(-local.tm_gmtoff / 60);
}

TimerId LoopClock::setTimeout(double ms, std::function<void()> fn) { return add(ms, std::move(fn), false); }

TimerId LoopClock::setInterval(double ms, std::function<void()> fn) { return add(ms, std::move(fn), true); }

TimerId LoopClock::add(double ms, std::function<void()> fn, bool repeat) {
    // A NaN or negative delay runs as soon as possible; a repeating timer of 0 would spin the loop.
    double d = std::isfinite(ms) && ms > 0 ? std::ceil(ms) : 0;
    if (repeat && d < 1) d = 1;
    if (d > double(G_MAXUINT)) d = double(G_MAXUINT);
    TimerId id = next_++;
    auto* t = new Timer{this, id, repeat, std::make_shared<std::function<void()>>(std::move(fn))};
    guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(d), &LoopClock::fire, t,
                                      [](gpointer p) { delete static_cast<Timer*>(p); });
    timers_[id] = source;
    return id;
}

gboolean LoopClock::fire(gpointer data) {
    auto* t = static_cast<Timer*>(data);
    LoopClock* self = t->owner;
    auto fn = t->fn;  // the source (and t) may be destroyed by clearTimer inside the callback
    bool repeat = t->repeat;
    TimerId id = t->id;
    if (!repeat) self->timers_.erase(id);
    rt::guarded(*fn);
    if (!repeat) return G_SOURCE_REMOVE;
    // Cleared from inside its own callback: the source is already destroyed; returning REMOVE is harmless.
    return self->timers_.count(id) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void LoopClock::clearTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    guint source = it->second;
    timers_.erase(it);
    g_source_remove(source);
}

void LoopClock::post(std::function<void()> fn) {
    posted_.push_back(std::move(fn));
    if (!drainSource_) drainSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &LoopClock::drain, this, nullptr);
}

gboolean LoopClock::drain(gpointer data) {
    auto* self = static_cast<LoopClock*>(data);
    self->drainSource_ = 0;
    // Work posted while draining waits for the next turn of the loop, so a post from a posted callback
    // cannot starve timers and input.
    std::deque<std::function<void()>> batch;
    batch.swap(self->posted_);
    for (auto& fn : batch) rt::guarded(fn);
    if (!self->posted_.empty() && !self->drainSource_)
        self->drainSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, &LoopClock::drain, self, nullptr);
    return G_SOURCE_REMOVE;
}

}  // namespace rt::desktop
