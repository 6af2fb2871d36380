#pragma once

#include "runtime/events/event.h"

namespace rt {

// Key codes of the device keys the platform maps (values of the device runtime's key table).
namespace Keyboard {
constexpr unsigned BACK = 0x01000016;
constexpr unsigned MENU = 0x01000012;
constexpr unsigned SEARCH = 0x0100001F;
constexpr unsigned ESCAPE = 27;
constexpr unsigned ENTER = 13;
}  // namespace Keyboard

// A key press. Cancelable: preventDefault() suppresses the device's default action (Back closing the app).
class KeyboardEvent : public Event {
public:
    KeyboardEvent(String type, unsigned keyCode, unsigned charCode = 0)
        : Event(std::move(type), true, true), keyCode(keyCode), charCode(charCode) {}
    unsigned keyCode;
    unsigned charCode;
    bool ctrlKey = false, altKey = false, shiftKey = false;

    static constexpr const char16_t* KEY_DOWN = u"keyDown";
    static constexpr const char16_t* KEY_UP = u"keyUp";
};

}  // namespace rt
