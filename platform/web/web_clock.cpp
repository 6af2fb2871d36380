/*
 * Runs callbacks on the browser's timers and reads the browser's clocks. Each request becomes a
 * record in timers_ under an id of its own, and the browser is handed that id rather than a
 * pointer to the record. A tick comes back through the static fire, which finds the owner in
 * g_clock and drops the tick when the record is gone.
 */
#include "platform/web/web_clock.h"

#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>

#include <cmath>
#include <cstdint>

namespace rt::web {

namespace {
WebClock* g_clock = nullptr;  // the one clock of the page: timers find their owner through it
}

WebClock::WebClock() : start_(emscripten_get_now()) { g_clock = this; }

WebClock::~WebClock() {
    while (!timers_.empty()) clearTimer(timers_.begin()->first);
    // A newer clock may have taken the pointer over; then it stays.
    if (g_clock == this) g_clock = nullptr;
}

std::int64_t WebClock::getTimer() const { return std::int64_t(emscripten_get_now() - start_); }

double WebClock::now() const {
    return EM_ASM_DOUBLE({ return Date.now(); });
}

int WebClock::timezoneOffsetMinutes(double epochMs) const {
    return EM_ASM_INT({ return new Date($0).getTimezoneOffset(); }, epochMs);
}

TimerId WebClock::add(double ms, std::function<void()> fn, bool repeating) {
    const TimerId id = next_++;
    // NaN, infinite and negative delays become 0: the callback still waits for the event loop and
    // does not run inside this call.
    if (!std::isfinite(ms) || ms < 0) ms = 0;
    auto* key = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
    Timer t{std::move(fn), repeating, 0};
    t.browserId = repeating ? emscripten_set_interval(&WebClock::fire, ms, key)
                            : emscripten_set_timeout(&WebClock::fire, ms, key);
    timers_.emplace(id, std::move(t));
    return id;
}

TimerId WebClock::setTimeout(double ms, std::function<void()> fn) { return add(ms, std::move(fn), false); }

TimerId WebClock::setInterval(double ms, std::function<void()> fn) { return add(ms, std::move(fn), true); }

void WebClock::clearTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    if (it->second.repeating)
        emscripten_clear_interval(it->second.browserId);
    else
        emscripten_clear_timeout(it->second.browserId);
    timers_.erase(it);
}

void WebClock::post(std::function<void()> fn) { add(0, std::move(fn), false); }

void WebClock::fire(void* key) {
    if (!g_clock) return;
    const auto id = static_cast<TimerId>(reinterpret_cast<std::uintptr_t>(key));
    auto it = g_clock->timers_.find(id);
    if (it == g_clock->timers_.end()) return;
    std::function<void()> fn = it->second.fn;  // the timer may be cleared by its own callback
    // A one-shot leaves the map before it runs, so clearing its id from inside the callback finds
    // nothing to do.
    if (!it->second.repeating) g_clock->timers_.erase(it);
    guarded(fn);
}

}  // namespace rt::web
