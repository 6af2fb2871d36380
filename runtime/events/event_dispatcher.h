// Listeners with priorities and the capture / target / bubble phases. A dispatcher that sits in a tree
// (a display object) names its parent through eventParent(); the path is fixed when dispatch starts.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "runtime/events/event.h"

namespace rt {

using ListenerFn = std::function<void(Event&)>;
// A listener's identity is its handle: adding the same handle twice for the same kind and phase keeps one.
using Listener = std::shared_ptr<const ListenerFn>;

inline Listener listener(ListenerFn fn) { return std::make_shared<const ListenerFn>(std::move(fn)); }

// Adapts a handler of a derived event kind; events of another class are ignored.
template <class E, class F>
Listener listenerFor(F fn) {
    return listener([fn = std::move(fn)](Event& e) {
        if (auto* d = dynamic_cast<E*>(&e)) fn(*d);
    });
}

class EventDispatcher {
public:
    EventDispatcher() = default;
    virtual ~EventDispatcher() = default;
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // Higher priority first; equal priorities in the order added.
    void addEventListener(StringView type, const Listener& l, bool useCapture = false, int priority = 0);
    void removeEventListener(StringView type, const Listener& l, bool useCapture = false);
    // Shorthand: makes a listener from fn, adds it for the target/bubble phases and returns its handle.
    Listener on(StringView type, ListenerFn fn, int priority = 0);

    bool hasEventListener(StringView type) const;
    // True when this dispatcher or an ancestor listens for the kind.
    bool willTrigger(StringView type) const;

    // Runs the phases; returns false when a listener prevented the default action. Exceptions thrown by
    // listeners propagate to the caller (the platform loop funnels them to the uncaught-error handler).
    bool dispatchEvent(Event& e);

    virtual EventDispatcher* eventParent() const { return nullptr; }
    // Keeps a dispatcher on the propagation path alive while listeners run (display objects are shared).
    virtual std::shared_ptr<const void> keepAlive() const { return nullptr; }

protected:
    // After a listener of the kind was added (not when it was there already).
    virtual void listenerAdded(StringView /*type*/) {}

private:
    struct Entry {
        String type;
        Listener fn;
        bool capture;
        int priority;
    };
    void invoke(Event& e, bool capturePhase);
    std::vector<Entry> listeners_;
};

}  // namespace rt
