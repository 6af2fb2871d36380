// A container with its own vector drawing; it can be dragged with the pointer.
#pragma once

#include <optional>

#include "runtime/display/display_object_container.h"
#include "runtime/display/graphics.h"

namespace rt {

class Sprite : public DisplayObjectContainer {
public:
    const char* className() const override { return "Sprite"; }
    Graphics& graphics() {
        invalidate();
        return graphics_;
    }
    const Graphics& graphics() const { return graphics_; }

    bool buttonMode() const { return buttonMode_; }
    void setButtonMode(bool v) { buttonMode_ = v; }
    bool useHandCursor() const { return useHandCursor_; }
    void setUseHandCursor(bool v) { useHandCursor_ = v; }

    // Makes the sprite follow the pointer until stopDrag (one drag at a time). lockCenter puts the
    // sprite's origin at the pointer; otherwise the grab offset is kept. bounds (in the parent's
    // coordinates) limits x and y.
    void startDrag(bool lockCenter = false, const std::optional<Rect>& bounds = std::nullopt);
    void stopDrag();
    bool dragging() const;
    // The object under the pointer beneath the sprite, updated while dragging and at stopDrag.
    DisplayObjectPtr dropTarget() const { return dropTarget_.lock(); }

    std::optional<Rect> contentBounds(bool withStrokes) const override {
        return graphics_.bounds(withStrokes);
    }
    bool hitContent(Point local) const override { return graphics_.hitTest(local); }

private:
    friend class Stage;
    Graphics graphics_;
    bool buttonMode_ = false;
    bool useHandCursor_ = true;
    std::weak_ptr<DisplayObject> dropTarget_;
};

}  // namespace rt
