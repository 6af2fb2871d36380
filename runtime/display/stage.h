// The root of the display tree: the display surface's size and modes, the keyboard focus, and the
// entry points through which the platform feeds pointer and key input (in stage pixels).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "runtime/display/display_object_container.h"
#include "runtime/display/mouse_event.h"

namespace rt {

class Sprite;
class KeyboardEvent;

namespace StageAlign {
constexpr const char16_t* TOP_LEFT = u"TL";
constexpr const char16_t* TOP = u"T";
constexpr const char16_t* LEFT = u"L";
constexpr const char16_t* NONE = u"";
}  // namespace StageAlign

namespace StageScaleMode {
constexpr const char16_t* NO_SCALE = u"noScale";
constexpr const char16_t* SHOW_ALL = u"showAll";
constexpr const char16_t* EXACT_FIT = u"exactFit";
constexpr const char16_t* NO_BORDER = u"noBorder";
}  // namespace StageScaleMode

namespace StageDisplayState {
constexpr const char16_t* NORMAL = u"normal";
constexpr const char16_t* FULL_SCREEN = u"fullScreen";
constexpr const char16_t* FULL_SCREEN_INTERACTIVE = u"fullScreenInteractive";
}  // namespace StageDisplayState

class Stage : public DisplayObjectContainer {
public:
    Stage();
    ~Stage() override;
    const char* className() const override { return "Stage"; }

    // ---- surface (the platform sets sizes; the system reads them) ------------------------------------
    double stageWidth() const { return stageWidth_; }
    double stageHeight() const { return stageHeight_; }
    // Sends RESIZE to the stage when the size changes.
    void setStageSize(double w, double h);
    double fullScreenWidth() const { return fullScreenWidth_; }
    double fullScreenHeight() const { return fullScreenHeight_; }
    void setFullScreenSize(double w, double h);
    const String& align() const { return align_; }
    void setAlign(String a);
    const String& scaleMode() const { return scaleMode_; }
    void setScaleMode(String m);
    const String& displayState() const { return displayState_; }
    // Records the state and tells the platform through on_displayState.
    void setDisplayState(String s);
    std::function<void(const String&)> on_displayState;
    double frameRate() const { return frameRate_; }
    void setFrameRate(double f);
    std::uint32_t color() const { return color_; }  // background 0xRRGGBB
    void setColor(std::uint32_t c);
    bool stageFocusRect() const { return stageFocusRect_; }
    void setStageFocusRect(bool v) { stageFocusRect_ = v; }
    // The stage's size is the surface's; its own bounds do not follow its children.
    double width() const override { return stageWidth_; }
    double height() const override { return stageHeight_; }
    void setWidth(double) override {}
    void setHeight(double) override {}

    // ---- focus -------------------------------------------------------------------------------------
    // nullptr when nothing has focus. Setting sends FOCUS_OUT to the old holder and FOCUS_IN to the new.
    InteractiveObject* focus() const;
    void setFocus(InteractiveObject* obj);

    // ---- pointer input (stage coordinates) -----------------------------------------------------------
    // The interactive object a pointer action at a stage point goes to: the topmost visible object whose
    // drawing is under it, honouring mouseEnabled, mouseChildren, button hit states, masks and scroll
    // rectangles; the nearest interactive, mouse-enabled ancestor of a plain shape; the stage itself when
    // nothing else is hit.
    InteractiveObject* hitTarget(Point stagePoint) const;
    void pointerMove(double x, double y);
    void pointerDown(double x, double y);
    void pointerUp(double x, double y);
    // The pointer left the surface: the objects under it get their out notices.
    void pointerLeave();
    void wheel(double x, double y, int delta);
    Point pointer() const { return pointer_; }
    // Whether the pointer is over a button (an enabled SimpleButton, or a Sprite in button mode) that
    // asks for the hand cursor; the platform shows the cursor.
    bool handCursor() const;
    bool pointerPressed() const { return pressed_; }
    // Two presses of one target within this time (by the platform clock) and distance make the second
    // release a DOUBLE_CLICK instead of a CLICK, when the target has doubleClickEnabled.
    double doubleClickMs = 500;
    double doubleClickDistance = 8;
    // On a touch device the primary pointer also gives touch notices.
    bool touchEvents() const { return touchEvents_; }
    void setTouchEvents(bool v) { touchEvents_ = v; }

    // ---- keys --------------------------------------------------------------------------------------
    // Dispatches a key notice to the focus (when it is on this stage) or to the stage; returns false
    // when a listener prevented the default action. Unless prevented, a focused input text field then
    // takes the key (a character, backspace, enter when multiline) and announces CHANGE.
    bool dispatchKey(KeyboardEvent& e);

    // ---- drag --------------------------------------------------------------------------------------
    // The sprite being dragged (Sprite::startDrag), or nullptr.
    static Sprite* dragged();

    // Draws when DisplayObject::revision() moved; a platform may also call it to force a redraw.
    void invalidateStage() { invalidate(); }

private:
    friend class Sprite;
    static void beginDrag(Sprite& s, bool lockCenter, const std::optional<Rect>& bounds);
    static void endDrag(Sprite& s);
    void moveDragged();
    void updateOver(InteractiveObject* target);
    void updateButtons();
    std::shared_ptr<InteractiveObject> hitTargetPtr(Point p) const;
    void fireMouse(InteractiveObject& target, const char16_t* type,
                   std::shared_ptr<InteractiveObject> related = nullptr);
    void fireTouch(InteractiveObject& target, const char16_t* type);

    double stageWidth_ = 0, stageHeight_ = 0, fullScreenWidth_ = 0, fullScreenHeight_ = 0;
    String align_ = u"";
    String scaleMode_ = StageScaleMode::SHOW_ALL;
    String displayState_ = StageDisplayState::NORMAL;
    double frameRate_ = 60;
    std::uint32_t color_ = 0xFFFFFF;
    bool stageFocusRect_ = true;
    std::weak_ptr<InteractiveObject> focus_;

    Point pointer_;
    bool pressed_ = false;
    bool touchEvents_ = false;
    std::weak_ptr<InteractiveObject> over_;                    // target under the pointer
    std::vector<std::weak_ptr<InteractiveObject>> overChain_;  // target and its ancestors (rolled over)
    std::weak_ptr<InteractiveObject> pressTarget_;
    std::weak_ptr<InteractiveObject> lastClickTarget_;
    double lastClickTime_ = -1e18;
    Point lastClickPoint_;
};

}  // namespace rt
