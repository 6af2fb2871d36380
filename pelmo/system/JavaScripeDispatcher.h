// The source of the mouse-wheel movements the hosting page forwards (JavaScript::init registers them).
#pragma once

#include "runtime/events/event_dispatcher.h"

namespace pelmo {

class JavaScripeDispatcher : public rt::EventDispatcher {
public:
    static JavaScripeDispatcher instance;

    // Emits rt::MouseEvent::MOUSE_WHEEL with the delta from this dispatcher.
    void setMouseWheel(int delta);
};

}  // namespace pelmo
