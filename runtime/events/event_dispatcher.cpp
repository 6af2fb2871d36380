/*
 * Keeps each dispatcher's listeners in one list ordered by priority and sends an event through a
 * tree of dispatchers. Dispatch fixes the ancestor path first, runs capture listeners from the
 * root down, then the target's own, then climbs back up if the event bubbles. Every step runs one
 * dispatcher's matching listeners, which steer the walk through stop flags stored on the event.
 */
#include "runtime/events/event_dispatcher.h"

#include <algorithm>

namespace rt {

void EventDispatcher::addEventListener(StringView type, const Listener& l, bool useCapture, int priority) {
    if (!l) return;
    // Priority is not compared: adding the same handle again with another priority leaves the old
    // entry in place and skips listenerAdded.
    for (const auto& e : listeners_)
        if (e.fn == l && e.capture == useCapture && e.type == type) return;
    // Insert after every entry of the same or higher priority, so equal priorities keep their order.
    auto pos = std::find_if(listeners_.begin(), listeners_.end(),
                            [&](const Entry& e) { return e.priority < priority; });
    listeners_.insert(pos, Entry{String(type), l, useCapture, priority});
    listenerAdded(type);
}

void EventDispatcher::removeEventListener(StringView type, const Listener& l, bool useCapture) {
    std::erase_if(listeners_,
                  [&](const Entry& e) { return e.fn == l && e.capture == useCapture && e.type == type; });
}

Listener EventDispatcher::on(StringView type, ListenerFn fn, int priority) {
    auto l = listener(std::move(fn));
    addEventListener(type, l, false, priority);
    return l;
}

bool EventDispatcher::hasEventListener(StringView type) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const Entry& e) { return e.type == type; });
}

bool EventDispatcher::willTrigger(StringView type) const {
    for (const EventDispatcher* d = this; d; d = d->eventParent())
        if (d->hasEventListener(type)) return true;
    return false;
}

void EventDispatcher::invoke(Event& e, bool capturePhase) {
    // Listeners added during this dispatch wait for the next one; removed ones still run this time.
    std::vector<Listener> snapshot;
    // The copied handles share ownership, so a listener that removes itself does not destroy the
    // function while it runs.
    for (const auto& entry : listeners_)
        if (entry.capture == capturePhase && entry.type == e.type()) snapshot.push_back(entry.fn);
    e.currentTarget_ = this;
    for (const auto& fn : snapshot) {
        (*fn)(e);
        // After a plain stopPropagation() the remaining listeners of this dispatcher still run;
        // only the immediate form ends the loop.
        if (e.stoppedNow_) break;
    }
}

bool EventDispatcher::dispatchEvent(Event& e) {
    e.target_ = this;
    e.stopped_ = e.stoppedNow_ = false;

    std::vector<EventDispatcher*> ancestors;  // parent first
    // Holds the target and its ancestors until dispatch returns, so a listener that detaches one
    // leaves no dangling pointer in the path.
    std::vector<std::shared_ptr<const void>> alive{keepAlive()};
    for (EventDispatcher* p = eventParent(); p; p = p->eventParent()) {
        ancestors.push_back(p);
        alive.push_back(p->keepAlive());
    }

    e.phase_ = EventPhase::Capturing;
    for (auto it = ancestors.rbegin(); it != ancestors.rend() && !e.stopped_; ++it) (*it)->invoke(e, true);

    if (!e.stopped_) {
        // Capture listeners serve the phases above the target only.
        e.phase_ = EventPhase::AtTarget;
        invoke(e, false);
    }

    if (e.bubbles_) {
        e.phase_ = EventPhase::Bubbling;
        for (auto* a : ancestors) {
            if (e.stopped_) break;
            a->invoke(e, false);
        }
    }
    e.phase_ = EventPhase::None;
    e.currentTarget_ = nullptr;
    return !e.prevented_;
}

}  // namespace rt
