/*
 * Carries the bridge's own notices to its listeners, with a value that is null unless given; the
 * bridge fills it for DOM_LOADED with the first argument the page sent.
 */
#pragma once

#include "runtime/events/event.h"

namespace pelmo {

class CorlithBridgeEvent : public rt::Event {
public:
    static constexpr const char16_t* DEVICE_READY = u"DEVICE_READY";
    static constexpr const char16_t* DOM_LOADED = u"DOM_LOADED";
    static constexpr const char16_t* ON_GET_SNAPSHOT = u"ON_GET_SNAPSHOT";

    explicit CorlithBridgeEvent(rt::String type, rt::Value data = nullptr, bool bubbles = false,
                                bool cancelable = false)
        : rt::Event(std::move(type), bubbles, cancelable), domLoadedData(std::move(data)) {}

    rt::Value domLoadedData;
};

}  // namespace pelmo
