// A container that shows loaded content (a picture or a piece of artwork) as its one child.
#pragma once

#include "runtime/display/display_object_container.h"

namespace rt {

class Loader : public DisplayObjectContainer {
public:
    const char* className() const override { return "Loader"; }
    DisplayObjectPtr content() const { return numChildren() ? getChildAt(0) : nullptr; }
    // Replaces the content.
    void setContent(DisplayObjectPtr c) {
        removeChildren();
        if (c) addChild(std::move(c));
    }
    void unload() { removeChildren(); }
};

}  // namespace rt
