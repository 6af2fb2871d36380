// A button made of four state objects: up, over, down and the hit area. The stage switches the shown
// state as the pointer moves over, presses and leaves it.
#pragma once

#include "runtime/display/interactive_object.h"

namespace rt {

class SimpleButton : public InteractiveObject {
public:
    enum class State { Up, Over, Down };

    SimpleButton(DisplayObjectPtr upState = nullptr, DisplayObjectPtr overState = nullptr,
                 DisplayObjectPtr downState = nullptr, DisplayObjectPtr hitTestState = nullptr);
    const char* className() const override { return "SimpleButton"; }

    const DisplayObjectPtr& upState() const { return up_; }
    const DisplayObjectPtr& overState() const { return over_; }
    const DisplayObjectPtr& downState() const { return down_; }
    const DisplayObjectPtr& hitTestState() const { return hit_; }
    void setUpState(DisplayObjectPtr s);
    void setOverState(DisplayObjectPtr s);
    void setDownState(DisplayObjectPtr s);
    void setHitTestState(DisplayObjectPtr s);

    // A disabled button shows its up state and does not follow the pointer (it still gets events).
    bool enabled() const { return enabled_; }
    void setEnabled(bool v);
    bool useHandCursor() const { return useHandCursor_; }
    void setUseHandCursor(bool v) { useHandCursor_ = v; }
    bool trackAsMenu() const { return trackAsMenu_; }
    void setTrackAsMenu(bool v) { trackAsMenu_ = v; }

    State state() const { return state_; }
    void setState(State s);
    // The state object now shown (may be nullptr).
    const DisplayObjectPtr& currentState() const;

    std::optional<Rect> contentBounds(bool withStrokes) const override;
    bool hitContent(Point local) const override;  // the hit-test state's drawing

private:
    DisplayObjectPtr up_, over_, down_, hit_;
    bool enabled_ = true;
    bool useHandCursor_ = true;
    bool trackAsMenu_ = false;
    State state_ = State::Up;
};

}  // namespace rt
