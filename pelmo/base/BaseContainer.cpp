/*
 * Gives each container its own empty record and wires clicks, ignoring a null button or an empty
 * callback.
 */
#include "pelmo/base/BaseContainer.h"

#include "runtime/display/mouse_event.h"

namespace pelmo {

BaseContainer::BaseContainer() : loaderData(rt::Value(std::make_shared<rt::Record>())) {}

void BaseContainer::addMouseClickEvent(rt::DisplayObject* btn, std::function<void(rt::Event&)> callFunction) {
    if (!btn || !callFunction) return;
    btn->on(rt::MouseEvent::CLICK, std::move(callFunction));
}

}  // namespace pelmo
