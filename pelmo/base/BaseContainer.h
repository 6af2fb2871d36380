// A display container with a free slot for the data it is loaded with and a click-wiring shorthand.
#pragma once

#include <functional>

#include "runtime/display/sprite.h"
#include "runtime/value/value.h"

namespace pelmo {

class BaseContainer : public rt::Sprite {
public:
    BaseContainer();
    const char* className() const override { return "BaseContainer"; }

    rt::Value loaderData;  // an empty record at start

    // When btn is present, callFunction runs on every click of it.
    void addMouseClickEvent(rt::DisplayObject* btn, std::function<void(rt::Event&)> callFunction);
};

}  // namespace pelmo
