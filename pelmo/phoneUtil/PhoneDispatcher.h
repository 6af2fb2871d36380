// A notice source for keep-awake requests, with two lifecycle hooks.
#pragma once

#include "runtime/events/event_dispatcher.h"
#include "runtime/platform/platform.h"

namespace pelmo {

class PhoneDispatcher : public rt::EventDispatcher {
public:
    static PhoneDispatcher instance;

    static constexpr const char16_t* KEEP_AWAKE = u"KEEP_AWAKE";
    static constexpr const char16_t* DIS_KEEP_AWAKE = u"DIS_KEEP_AWAKE";

    void keepAwake(bool b);
    void clearGameRunData() {}  // Not built yet: the game keeps no run data here.
    void clearTimer();          // stops and drops the timer, when there is one
    rt::TimerId timer = 0;      // nothing creates it yet
};

}  // namespace pelmo
