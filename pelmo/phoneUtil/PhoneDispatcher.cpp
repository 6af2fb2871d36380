#include "pelmo/phoneUtil/PhoneDispatcher.h"

namespace pelmo {

PhoneDispatcher
    PhoneDispatcher::instance;  // lives for the run: a notice hub; its listeners are their owners to remove

void PhoneDispatcher::keepAwake(bool b) {
    rt::Event e(b ? KEEP_AWAKE : DIS_KEEP_AWAKE);
    dispatchEvent(e);
}

void PhoneDispatcher::clearTimer() {
    if (!timer) return;
    rt::platform().clock().clearTimer(timer);
    // Zero means no timer.
    timer = 0;
}

}  // namespace pelmo
