// The browser's clock: performance.now() since start, Date.now(), and the page's own timers. Every
// callback runs from the browser's event loop, guarded, one after another.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "runtime/platform/platform.h"

namespace rt::web {

class WebClock : public Clock {
public:
    WebClock();
    // Its timers are cleared: none fires into a clock that is gone.
    ~WebClock() override;
    std::int64_t getTimer() const override;
    double now() const override;
    int timezoneOffsetMinutes(double epochMs) const override;
    TimerId setTimeout(double ms, std::function<void()> fn) override;
    TimerId setInterval(double ms, std::function<void()> fn) override;
    void clearTimer(TimerId id) override;
    void post(std::function<void()> fn) override;

private:
    struct Timer {
        std::function<void()> fn;
        bool repeating = false;
        long browserId = 0;
    };
    static void fire(void* id);
    TimerId add(double ms, std::function<void()> fn, bool repeating);

    double start_;
    TimerId next_ = 1;
    std::map<TimerId, Timer> timers_;
};

}  // namespace rt::web
