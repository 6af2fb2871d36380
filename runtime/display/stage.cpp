/*
 * Turns pointer, wheel and key input into events on the display tree, and keeps what links one
 * input to the next: the object under the pointer, the pressed object, the last click, the focus
 * and the running drag. A move, press or release first stores the position and moves a dragged
 * sprite, then hit-tests, sends the out and over notices, fires its own events and updates the
 * buttons last. The drag state is a single global shared by all stages, which Sprite's drag
 * methods reach through Stage.
 */
#include "runtime/display/stage.h"

#include <algorithm>

#include "runtime/display/simple_button.h"
#include "runtime/display/sprite.h"
#include "runtime/display/text_field.h"
#include "runtime/events/keyboard_event.h"
#include "runtime/platform/platform.h"

namespace rt {

namespace {

// The one running drag. raw may be used only while sprite has not expired, which dragged() checks.
struct Drag {
    std::weak_ptr<DisplayObject> sprite;
    Sprite* raw = nullptr;
    bool lockCenter = false;
    std::optional<Rect> bounds;
    // Sprite position minus pointer position at the grab, in the parent's coordinates; zero with
    // lockCenter.
    Point offset;
};
Drag g_drag;

// The result of picking in a subtree: whether something was hit, and the interactive object that takes
// the event. A hit without a target on a plain shape blocks what lies below (its container takes it);
// on a disabled interactive object it lets the search go on below.
struct Pick {
    bool hit = false;
    InteractiveObject* target = nullptr;
    bool blocking = false;
};

// m maps o's own coordinates to those of global, so its inverse brings the point into o. Each
// level down multiplies in the child's localToParent.
Pick pick(const DisplayObject& o, const Matrix& m, Point global) {
    // Returning empty here also rules out everything inside o.
    if (!o.visible() || o.maskedObject()) return {};
    Point local = m.inverted().apply(global);
    if (o.scrollRect() && !o.scrollRect()->contains(local)) return {};
    if (o.mask()) {
        // The mask is tested through its own matrix, and a point outside it cuts off the whole
        // subtree.
        Point inMask = o.maskMatrix().inverted().apply(global);
        if (!o.mask()->hitsLocal(inMask, false)) return {};
    }
    auto* io = const_cast<InteractiveObject*>(dynamic_cast<const InteractiveObject*>(&o));
    if (!io) return o.hitContent(local) ? Pick{true, nullptr, true} : Pick{};
    // The answer for a hit that falls to this object: it takes the event itself, or reports a hit
    // that lets objects below be tried.
    auto claim = [&]() { return io->mouseEnabled() ? Pick{true, io, true} : Pick{true, nullptr, false}; };

    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&o)) {
        bool claimed = false;
        // Later children are drawn on top, so the search runs from the last to the first.
        for (auto it = c->children().rbegin(); it != c->children().rend() && !claimed; ++it) {
            const auto& child = *it;
            Pick r = pick(*child, m * child->localToParent(), global);
            if (!r.hit) continue;
            // With mouseChildren off, a hit on a child of whatever kind goes to the container.
            if (!c->mouseChildren()) return claim();
            if (r.target) return r;
            if (r.blocking) claimed = true;
        }
        // The container's own drawing lies behind its children, so it is tested after them.
        if (claimed || o.hitContent(local)) return claim();
        return {};
    }
    // Buttons, text fields and other leaves: their own content decides.
    return o.hitContent(local) ? claim() : Pick{};
}

// A shared handle on an object of the tree; one that is not shared-owned (a stage kept by value) gets a
// handle that does not own it.
template <class T>
std::shared_ptr<T> share(T* p) {
    if (!p) return nullptr;
    // Shares the owner's count while pointing at p, so the handle keeps its type without a cast.
    if (auto owner = p->weak_from_this().lock()) return std::shared_ptr<T>(owner, p);
    return std::shared_ptr<T>(std::shared_ptr<T>(), p);
}

// Runs from the target up to the root, target first. The owning handles keep the objects alive
// while event handlers change the tree.
std::vector<std::shared_ptr<InteractiveObject>> chainOf(InteractiveObject* target) {
    std::vector<std::shared_ptr<InteractiveObject>> out;
    for (DisplayObject* p = target; p; p = p->parent())
        if (auto* io = dynamic_cast<InteractiveObject*>(p)) out.push_back(share(io));
    return out;
}

double clockMs() { return double(Platform::current().clock().getTimer()); }

}  // namespace

Stage::Stage() { setName(u""); }

Stage::~Stage() {
    // The global drag would otherwise outlive the stage its sprite is on.
    if (Sprite* d = dragged(); d && d->stage() == this) g_drag = {};
}

void Stage::setStageSize(double w, double h) {
    // RESIZE is sent only on a real change, and after the new size is stored, so handlers read the
    // new values.
    if (w == stageWidth_ && h == stageHeight_) return;
    stageWidth_ = w;
    stageHeight_ = h;
    invalidate();
    Event e(Event::RESIZE);
    guarded([&] { this->dispatchEvent(e); });
}

void Stage::setFullScreenSize(double w, double h) {
    fullScreenWidth_ = w;
    fullScreenHeight_ = h;
}

void Stage::setAlign(String a) {
    align_ = std::move(a);
    invalidate();
}

void Stage::setScaleMode(String m) {
    scaleMode_ = std::move(m);
    invalidate();
}

void Stage::setDisplayState(String s) {
    // Checked before anything is stored, so a bad value leaves the old state in place.
    if (s != StageDisplayState::NORMAL && s != StageDisplayState::FULL_SCREEN &&
        s != StageDisplayState::FULL_SCREEN_INTERACTIVE)
        throw ArgumentError("Parameter displayState must be one of the accepted values.");
    displayState_ = std::move(s);
    if (on_displayState) on_displayState(displayState_);
}

void Stage::setFrameRate(double f) {
    // Zero, negative, infinite and NaN rates are ignored; others are clamped, so 5000 becomes
    // 1000.
    if (f > 0 && std::isfinite(f)) frameRate_ = std::clamp(f, 0.01, 1000.0);
}

void Stage::setColor(std::uint32_t c) {
    // Drops the top byte: 0xFF336699 is kept as 0x336699.
    color_ = c & 0xFFFFFF;
    invalidate();
}

// ---- focus ----------------------------------------------------------------------------------------------

InteractiveObject* Stage::focus() const {
    auto f = focus_.lock();
    // An object that has left this stage no longer counts as focused, even while focus_ still
    // refers to it.
    if (!f || f->stage() != this) return nullptr;
    return f.get();
}

void Stage::setFocus(InteractiveObject* obj) {
    InteractiveObject* old = focus();
    if (old == obj) return;
    std::shared_ptr<InteractiveObject> oldPtr = share(old), newPtr = share(obj);
    // Stored before the events go out, so a FOCUS_OUT handler that asks for the focus already gets
    // the new object. The two handles keep both sides alive through both dispatches.
    focus_ = newPtr;
    if (oldPtr) {
        FocusEvent out(FocusEvent::FOCUS_OUT, true, false, newPtr);
        guarded([&] { oldPtr->dispatchEvent(out); });
    }
    if (newPtr) {
        FocusEvent in(FocusEvent::FOCUS_IN, true, false, oldPtr);
        guarded([&] { newPtr->dispatchEvent(in); });
    }
    invalidate();
}

// Sends the key to the focused object, or to the stage when there is none, then edits a focused
// input field. Returns false when a handler prevented the default, in which case no text changes.
bool Stage::dispatchKey(KeyboardEvent& e) {
    InteractiveObject* target = focus();
    EventDispatcher& d = target ? *static_cast<EventDispatcher*>(target) : *this;
    // Keeps the target valid after the dispatch, since the raw pointer is used again below.
    auto alive = target ? target->weak_from_this().lock() : nullptr;
    guarded([&] { d.dispatchEvent(e); });
    if (e.isDefaultPrevented()) return false;
    // A focused input field takes typed characters, backspace and, when multiline, enter.
    auto* field = dynamic_cast<TextField*>(target);
    if (field && field->type() == TextFieldType::INPUT && e.type() == KeyboardEvent::KEY_DOWN) {
        String t = field->text();
        bool changed = false;
        if (e.keyCode == 8 && !t.empty()) {
            // A character outside the basic plane takes two UTF-16 units and must go as a whole:
            // for "a" plus such a pair, cut moves from 2 to 1 and only "a" stays.
            std::size_t cut = t.size() - 1;
            if (cut > 0 && t[cut] >= 0xDC00 && t[cut] <= 0xDFFF && t[cut - 1] >= 0xD800 &&
                t[cut - 1] <= 0xDBFF)
                --cut;
            t.erase(cut);
            changed = true;
        } else if ((e.charCode >= 32 && e.charCode != 0x7F && !e.ctrlKey && !e.altKey) ||
                   (e.charCode == 13 && field->multiline())) {
            String add;
            if (e.charCode == 13) {
                add = u"\n";
            } else if (e.charCode >= 0x10000) {
                // Splits the code point into a surrogate pair: 0x1F600 leaves 0xF600, giving
                // 0xD83D and 0xDE00.
                const char32_t c = e.charCode - 0x10000;
                add = {char16_t(0xD800 + (c >> 10)), char16_t(0xDC00 + (c & 0x3FF))};
            } else {
                add = {char16_t(e.charCode)};
            }
            // The limit counts UTF-16 units, so a surrogate pair needs room for two; 0 or less
            // means no limit.
            if (field->maxChars() <= 0 || int(t.size() + add.size()) <= field->maxChars()) {
                t += add;
                changed = true;
            }
        }
        // CHANGE follows only a real edit: backspace in an empty field or typing into a full one
        // sends nothing.
        if (changed) {
            field->setText(std::move(t));
            Event c(Event::CHANGE, true);
            guarded([&] { field->dispatchEvent(c); });
        }
    }
    return true;
}

// ---- pointer ---------------------------------------------------------------------------------------------

InteractiveObject* Stage::hitTarget(Point p) const {
    Pick r = pick(*this, Matrix{}, p);
    if (r.target) return r.target;
    // The stage itself is the fallback, so callers can use the result without a null check.
    return const_cast<Stage*>(this);
}

std::shared_ptr<InteractiveObject> Stage::hitTargetPtr(Point p) const { return share(hitTarget(p)); }

void Stage::fireMouse(InteractiveObject& target, const char16_t* type,
                      std::shared_ptr<InteractiveObject> related) {
    // updateOver sends the roll notices to each object of a chain in turn; if they bubbled too,
    // containers would get them more than once.
    bool bubbles = !(StringView(type) == MouseEvent::ROLL_OVER || StringView(type) == MouseEvent::ROLL_OUT);
    Point local = target.globalToLocal(pointer_);
    MouseEvent e(type, bubbles, false, local.x, local.y, std::move(related));
    e.stageX = pointer_.x;
    e.stageY = pointer_.y;
    // Reads the state at this moment: pointerDown sets pressed_ before MOUSE_DOWN and pointerUp
    // clears it before MOUSE_UP.
    e.buttonDown = pressed_;
    guarded([&] { target.dispatchEvent(e); });
}

void Stage::fireTouch(InteractiveObject& target, const char16_t* type) {
    Point local = target.globalToLocal(pointer_);
    TouchEvent e(type, true, false, 0, true, local.x, local.y);
    e.stageX = pointer_.x;
    e.stageY = pointer_.y;
    e.pressure = 1;
    guarded([&] { target.dispatchEvent(e); });
}

// Moves the "under the pointer" state to a new target and tells both sides. Going from button A to
// button B in one panel, A gets MOUSE_OUT and ROLL_OUT, then B gets MOUSE_OVER and ROLL_OVER; the
// panel is in both chains, so it gets no roll notice.
void Stage::updateOver(InteractiveObject* targetRaw) {
    auto target = share(targetRaw);
    auto old = over_.lock();
    if (old == target) return;
    std::vector<std::shared_ptr<InteractiveObject>> oldChain;
    for (auto& w : overChain_)
        if (auto s = w.lock()) oldChain.push_back(s);
    auto newChain = chainOf(target.get());
    auto in = [](const std::vector<std::shared_ptr<InteractiveObject>>& v,
                 const std::shared_ptr<InteractiveObject>& x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    };
    // Stored before the events, so a handler that leads back here compares with the new target.
    over_ = target;
    overChain_.assign(newChain.begin(), newChain.end());

    if (old) fireMouse(*old, MouseEvent::MOUSE_OUT, target);
    for (auto& o : oldChain)
        if (!in(newChain, o)) fireMouse(*o, MouseEvent::ROLL_OUT, target);
    if (target) fireMouse(*target, MouseEvent::MOUSE_OVER, old);
    // Reversed, so containers are entered before their contents, whereas ROLL_OUT starts at the
    // innermost object.
    for (auto it = newChain.rbegin(); it != newChain.rend(); ++it)
        if (!in(oldChain, *it)) fireMouse(**it, MouseEvent::ROLL_OVER, old);
}

void Stage::updateButtons() {
    // Every button that was or is under the pointer or pressed gets its shown state from the pointer.
    auto over = over_.lock();
    auto press = pressTarget_.lock();
    for (DisplayObject* p = DisplayObject::firstAlive(); p; p = p->nextAlive()) {
        auto* b = dynamic_cast<SimpleButton*>(p);
        if (!b || !b->enabled() || b->stage() != this) continue;
        SimpleButton::State s = SimpleButton::State::Up;
        // A button pressed and then left goes back to Up. A press that began elsewhere does not
        // push this one down unless it has trackAsMenu.
        if (over.get() == b) {
            if (!pressed_)
                s = SimpleButton::State::Over;
            else if (press.get() == b || b->trackAsMenu())
                s = SimpleButton::State::Down;
        }
        b->setState(s);
    }
}

// The nearest button or button-mode sprite, going up from the object under the pointer, decides;
// sprites without button mode are passed over.
bool Stage::handCursor() const {
    for (DisplayObject* p = over_.lock().get(); p; p = p->parent()) {
        if (auto* b = dynamic_cast<SimpleButton*>(p)) return b->enabled() && b->useHandCursor();
        if (auto* s = dynamic_cast<Sprite*>(p); s && s->buttonMode()) return s->useHandCursor();
    }
    return false;
}

void Stage::pointerMove(double x, double y) {
    pointer_ = {x, y};
    // The sprite moves before the hit test, so the test sees it at its new place.
    moveDragged();
    auto target = hitTargetPtr(pointer_);
    updateOver(target.get());
    fireMouse(*target, MouseEvent::MOUSE_MOVE);
    if (touchEvents_ && pressed_) fireTouch(*target, TouchEvent::TOUCH_MOVE);
    updateButtons();
}

void Stage::pointerDown(double x, double y) {
    pointer_ = {x, y};
    moveDragged();
    auto target = hitTargetPtr(pointer_);
    // A press can come where no move led, as with touch, so the over notices are brought up to
    // date before pressed_ is set.
    updateOver(target.get());
    pressed_ = true;
    pressTarget_ = target;
    if (touchEvents_) fireTouch(*target, TouchEvent::TOUCH_BEGIN);
    fireMouse(*target, MouseEvent::MOUSE_DOWN);
    // The focus moves after MOUSE_DOWN, so its handlers still see the old focus.
    if (target->takesFocusOnPress())
        setFocus(target.get());
    else if (auto* f = focus(); f && dynamic_cast<TextField*>(f))
        setFocus(nullptr);  // pressing elsewhere takes the focus out of a text field
    updateButtons();
}

void Stage::pointerUp(double x, double y) {
    pointer_ = {x, y};
    moveDragged();
    auto target = hitTargetPtr(pointer_);
    updateOver(target.get());
    pressed_ = false;
    auto press = pressTarget_.lock();
    // Cleared before the handlers run; the local handle keeps the pressed object for the checks
    // below.
    pressTarget_.reset();
    if (touchEvents_) fireTouch(*target, TouchEvent::TOUCH_END);
    fireMouse(*target, MouseEvent::MOUSE_UP);
    // A click needs press and release on the same object; otherwise the pressed one gets
    // RELEASE_OUTSIDE.
    if (press && press == target) {
        double now = clockMs();
        bool isDouble = target->doubleClickEnabled() && lastClickTarget_.lock() == target &&
                        now - lastClickTime_ <= doubleClickMs &&
                        Point::distance(pointer_, lastClickPoint_) <= doubleClickDistance;
        if (isDouble) {
            // Forgetting the click stops a third quick one from counting as double again: three in
            // a row give CLICK, DOUBLE_CLICK, CLICK.
            lastClickTarget_.reset();
            fireMouse(*target, MouseEvent::DOUBLE_CLICK);
        } else {
            lastClickTarget_ = target;
            lastClickTime_ = now;
            lastClickPoint_ = pointer_;
            fireMouse(*target, MouseEvent::CLICK);
        }
        if (touchEvents_) fireTouch(*target, TouchEvent::TOUCH_TAP);
    } else if (press) {
        fireMouse(*press, MouseEvent::RELEASE_OUTSIDE);
    }
    updateButtons();
}

void Stage::pointerLeave() {
    // With no new target only the out notices are sent. The press is kept, so a later release can
    // still be matched to it.
    updateOver(nullptr);
    updateButtons();
}

// Unlike a move, this leaves the over state, the buttons and a running drag as they are.
void Stage::wheel(double x, double y, int delta) {
    pointer_ = {x, y};
    auto target = hitTargetPtr(pointer_);
    Point local = target->globalToLocal(pointer_);
    MouseEvent e(MouseEvent::MOUSE_WHEEL, true, false, local.x, local.y);
    e.stageX = x;
    e.stageY = y;
    e.delta = delta;
    guarded([&] { target->dispatchEvent(e); });
}

// ---- drag
// --------------------------------------------------------------------------------------------------

Sprite* Stage::dragged() { return g_drag.sprite.expired() ? nullptr : g_drag.raw; }

namespace {
Stage* stageFor(const Sprite& s) {
    if (Stage* st = s.stage()) return st;
    // A sprite that is not on a stage is dragged by the pointer of the platform's stage.
    return &Platform::current().stage();
}
// x and y are set in the parent's coordinates, so the pointer has to be converted to them first.
Point pointerInParent(const Sprite& s, Point stagePoint) {
    return s.parent() ? s.parent()->globalToLocal(stagePoint) : stagePoint;
}
}  // namespace

void Stage::beginDrag(Sprite& s, bool lockCenter, const std::optional<Rect>& bounds) {
    // Ends another sprite's drag in full, with its last move and drop target, before the shared
    // state is overwritten.
    if (Sprite* cur = dragged(); cur && cur != &s) endDrag(*cur);
    Stage* st = stageFor(s);
    Point pp = pointerInParent(s, st ? st->pointer_ : Point{});
    g_drag.sprite = s.weak_from_this();
    g_drag.raw = &s;
    g_drag.lockCenter = lockCenter;
    g_drag.bounds = bounds;
    // Sprite at x 100 grabbed at 130 gives -30; with the pointer at 150 the sprite goes to 120.
    g_drag.offset = lockCenter ? Point{} : Point{s.x() - pp.x, s.y() - pp.y};
    if (lockCenter && st) st->moveDragged();
}

void Stage::endDrag(Sprite& s) {
    if (dragged() != &s) return;
    // One last move brings the position and drop target up to date while the drag state still
    // exists.
    if (Stage* st = stageFor(s)) st->moveDragged();
    g_drag = {};
}

void Stage::moveDragged() {
    Sprite* s = dragged();
    if (!s) return;
    auto keep = s->weak_from_this().lock();
    Point p = pointerInParent(*s, pointer_) + g_drag.offset;
    if (g_drag.bounds) {
        const Rect& b = *g_drag.bounds;
        // std::clamp needs its low bound first, so the edges are sorted: left 50 and right 10
        // limit x to 10..50.
        p.x = std::clamp(p.x, std::min(b.left(), b.right()), std::max(b.left(), b.right()));
        p.y = std::clamp(p.y, std::min(b.top(), b.bottom()), std::max(b.top(), b.bottom()));
    }
    if (p.x != s->x()) s->setX(p.x);
    if (p.y != s->y()) s->setY(p.y);
    DisplayObjectPtr drop;
    for (auto& o : getObjectsUnderPoint(pointer_))
        if (!s->contains(o.get()) && o.get() != s) drop = o;
    s->dropTarget_ = drop;
}

// ---- Sprite's drag entry points live here with the drag state ---------------------------------------------

void Sprite::startDrag(bool lockCenter, const std::optional<Rect>& bounds) {
    Stage::beginDrag(*this, lockCenter, bounds);
}

void Sprite::stopDrag() { Stage::endDrag(*this); }

bool Sprite::dragging() const { return Stage::dragged() == this; }

}  // namespace rt
