// A display object that shows vector drawing and takes no input.
#pragma once

#include "runtime/display/display_object.h"
#include "runtime/display/graphics.h"

namespace rt {

class Shape : public DisplayObject {
public:
    const char* className() const override { return "Shape"; }
    Graphics& graphics() {
        invalidate();
        return graphics_;
    }
    const Graphics& graphics() const { return graphics_; }
    std::optional<Rect> contentBounds(bool withStrokes) const override {
        return graphics_.bounds(withStrokes);
    }
    bool hitContent(Point local) const override { return graphics_.hitTest(local); }

private:
    Graphics graphics_;
};

}  // namespace rt
