// A display object that takes pointer and keyboard input.
#pragma once

#include <optional>

#include "runtime/display/display_object.h"

namespace rt {

class InteractiveObject : public DisplayObject {
public:
    const char* className() const override { return "InteractiveObject"; }

    // When false the object is skipped by pointer hit testing (its children still take input).
    bool mouseEnabled() const { return mouseEnabled_; }
    void setMouseEnabled(bool v) { mouseEnabled_ = v; }
    // DOUBLE_CLICK is only sent to a target that has this set.
    bool doubleClickEnabled() const { return doubleClickEnabled_; }
    void setDoubleClickEnabled(bool v) { doubleClickEnabled_ = v; }
    bool tabEnabled() const { return tabEnabled_; }
    void setTabEnabled(bool v) { tabEnabled_ = v; }
    int tabIndex() const { return tabIndex_; }
    void setTabIndex(int v) { tabIndex_ = v; }
    // Whether a focus rectangle is drawn; nullopt follows the stage's setting.
    std::optional<bool> focusRect() const { return focusRect_; }
    void setFocusRect(std::optional<bool> v) { focusRect_ = v; }

    // Whether a press on this object takes the keyboard focus.
    virtual bool takesFocusOnPress() const { return tabEnabled_; }

private:
    bool mouseEnabled_ = true;
    bool doubleClickEnabled_ = false;
    bool tabEnabled_ = false;
    int tabIndex_ = -1;
    std::optional<bool> focusRect_;
};

}  // namespace rt
