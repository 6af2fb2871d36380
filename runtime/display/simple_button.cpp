/*
 * Picks which state object of a button is shown, measured and hit. Bounds and hit points are
 * mapped through that object's own localToParent matrix, so a state object placed off the origin
 * is still handled where it appears.
 */
#include "runtime/display/simple_button.h"

namespace rt {

SimpleButton::SimpleButton(DisplayObjectPtr upState, DisplayObjectPtr overState, DisplayObjectPtr downState,
                           DisplayObjectPtr hitTestState)
    : up_(std::move(upState)),
      over_(std::move(overState)),
      down_(std::move(downState)),
      hit_(std::move(hitTestState)) {}

void SimpleButton::setUpState(DisplayObjectPtr s) {
    up_ = std::move(s);
    invalidate();
}
void SimpleButton::setOverState(DisplayObjectPtr s) {
    over_ = std::move(s);
    invalidate();
}
void SimpleButton::setDownState(DisplayObjectPtr s) {
    down_ = std::move(s);
    invalidate();
}
// currentState does not return hit_, so no redraw is asked for.
void SimpleButton::setHitTestState(DisplayObjectPtr s) { hit_ = std::move(s); }

void SimpleButton::setEnabled(bool v) {
    enabled_ = v;
    // Enabling leaves the state alone; the stage sets it at its next button update.
    if (!v) setState(State::Up);
}

void SimpleButton::setState(State s) {
    // The stage calls this for its enabled buttons on every button update, so an unchanged state
    // must not cause a redraw.
    if (state_ == s) return;
    state_ = s;
    invalidate();
}

const DisplayObjectPtr& SimpleButton::currentState() const {
    switch (state_) {
        case State::Over:
            return over_ ? over_ : up_;
        case State::Down:
            // A missing down state falls back to over, then to up.
            return down_ ? down_ : (over_ ? over_ : up_);
        default:
            return up_;
    }
}

std::optional<Rect> SimpleButton::contentBounds(bool withStrokes) const {
    const auto& s = currentState();
    if (!s) return std::nullopt;
    return s->boundsUnder(s->localToParent(), withStrokes);
}

bool SimpleButton::hitContent(Point local) const {
    // Without a hit-test state the up state is the hit area.
    const auto& h = hit_ ? hit_ : up_;
    return h && h->hitsLocal(h->localToParent().inverted().apply(local), false);
}

}  // namespace rt
