/*
 * Gives an event two type names, for the start and the end of disk parsing; otherwise it behaves
 * as the base rt::Event.
 */
#pragma once

#include "runtime/events/event.h"

namespace pelmo {

class CorlithDiskEvent : public rt::Event {
public:
    static constexpr const char16_t* START_DISK_PARSING = u"START_DISK_PARSING";
    static constexpr const char16_t* END_DISK_PARSING = u"END_DISK_PARSING";

    explicit CorlithDiskEvent(rt::String type, bool bubbles = false, bool cancelable = false)
        : rt::Event(std::move(type), bubbles, cancelable) {}
};

}  // namespace pelmo
