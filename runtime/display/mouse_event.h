// Pointer notices of the display tree. The stage hit-tests each pointer action and dispatches these to
// the topmost interactive object under the pointer; they bubble through its containers.
#pragma once

#include <memory>

#include "runtime/events/event.h"

namespace rt {

class InteractiveObject;

class MouseEvent : public Event {
public:
    explicit MouseEvent(String type, bool bubbles = true, bool cancelable = false, double localX = 0,
                        double localY = 0, std::shared_ptr<InteractiveObject> relatedObject = nullptr)
        : Event(std::move(type), bubbles, cancelable),
          localX(localX),
          localY(localY),
          relatedObject(std::move(relatedObject)) {}
    std::string toString() const override;

    double localX, localY;  // in the target's own coordinates
    double stageX = 0, stageY = 0;
    std::shared_ptr<InteractiveObject> relatedObject;  // MOUSE_OVER/OUT, ROLL_OVER/OUT: the other side
    bool ctrlKey = false, altKey = false, shiftKey = false;
    bool buttonDown = false;
    int delta = 0;  // MOUSE_WHEEL

    static constexpr const char16_t* CLICK = u"click";
    static constexpr const char16_t* DOUBLE_CLICK = u"doubleClick";
    static constexpr const char16_t* MOUSE_DOWN = u"mouseDown";
    static constexpr const char16_t* MOUSE_UP = u"mouseUp";
    static constexpr const char16_t* MOUSE_MOVE = u"mouseMove";
    static constexpr const char16_t* MOUSE_OVER = u"mouseOver";
    static constexpr const char16_t* MOUSE_OUT = u"mouseOut";
    static constexpr const char16_t* ROLL_OVER = u"rollOver";  // does not bubble
    static constexpr const char16_t* ROLL_OUT = u"rollOut";    // does not bubble
    static constexpr const char16_t* MOUSE_WHEEL = u"mouseWheel";
    static constexpr const char16_t* RELEASE_OUTSIDE = u"releaseOutside";
};

// Touch notices. On a touch device (Stage::setTouchEvents(true)) each press of the primary pointer also
// gives TOUCH_BEGIN, each release TOUCH_END and, released on the object pressed, TOUCH_TAP.
class TouchEvent : public Event {
public:
    explicit TouchEvent(String type, bool bubbles = true, bool cancelable = false, int touchPointID = 0,
                        bool isPrimaryTouchPoint = true, double localX = 0, double localY = 0)
        : Event(std::move(type), bubbles, cancelable),
          touchPointID(touchPointID),
          isPrimaryTouchPoint(isPrimaryTouchPoint),
          localX(localX),
          localY(localY) {}
    std::string toString() const override;

    int touchPointID;
    bool isPrimaryTouchPoint;
    double localX, localY;
    double stageX = 0, stageY = 0;
    double sizeX = 0, sizeY = 0, pressure = 0;
    std::shared_ptr<InteractiveObject> relatedObject;

    static constexpr const char16_t* TOUCH_BEGIN = u"touchBegin";
    static constexpr const char16_t* TOUCH_END = u"touchEnd";
    static constexpr const char16_t* TOUCH_MOVE = u"touchMove";
    static constexpr const char16_t* TOUCH_TAP = u"touchTap";
    static constexpr const char16_t* TOUCH_OVER = u"touchOver";
    static constexpr const char16_t* TOUCH_OUT = u"touchOut";
    static constexpr const char16_t* TOUCH_ROLL_OVER = u"touchRollOver";
    static constexpr const char16_t* TOUCH_ROLL_OUT = u"touchRollOut";
};

// Keyboard focus moving between interactive objects (Stage::setFocus). FOCUS_OUT goes to the object
// losing focus, then FOCUS_IN to the one gaining it; both bubble.
class FocusEvent : public Event {
public:
    explicit FocusEvent(String type, bool bubbles = true, bool cancelable = false,
                        std::shared_ptr<InteractiveObject> relatedObject = nullptr)
        : Event(std::move(type), bubbles, cancelable), relatedObject(std::move(relatedObject)) {}

    std::shared_ptr<InteractiveObject> relatedObject;
    bool shiftKey = false;
    unsigned keyCode = 0;

    static constexpr const char16_t* FOCUS_IN = u"focusIn";
    static constexpr const char16_t* FOCUS_OUT = u"focusOut";
    static constexpr const char16_t* KEY_FOCUS_CHANGE = u"keyFocusChange";
    static constexpr const char16_t* MOUSE_FOCUS_CHANGE = u"mouseFocusChange";
};

}  // namespace rt
