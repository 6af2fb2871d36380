// Clock, timers and posted work on the GLib main loop. Every callback runs through rt::guarded, so an
// exception reaches the uncaught-error funnel instead of unwinding through GLib.
#pragma once

#include <glib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

#include "runtime/platform/platform.h"

namespace rt::desktop {

class LoopClock : public Clock {
public:
    LoopClock();
    ~LoopClock() override;

    std::int64_t getTimer() const override;
    double now() const override;
    int timezoneOffsetMinutes(double epochMs) const override;
    TimerId setTimeout(double ms, std::function<void()> fn) override;
    TimerId setInterval(double ms, std::function<void()> fn) override;
    void clearTimer(TimerId id) override;
    void post(std::function<void()> fn) override;
    // Drops every timer and posted call: nothing of what they would reach may run any more.
    void clearAll();

    std::size_t liveTimers() const { return timers_.size(); }

private:
    struct Timer;
    TimerId add(double ms, std::function<void()> fn, bool repeat);
    static gboolean fire(gpointer data);
    static gboolean drain(gpointer data);

    gint64 start_;
    TimerId next_ = 1;
    std::unordered_map<TimerId, guint> timers_;  // live timer -> GLib source id
    std::deque<std::function<void()>> posted_;
    guint drainSource_ = 0;
};

}  // namespace rt::desktop
