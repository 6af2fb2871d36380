// Notices. A kind is a text whose value equals its constant's name ("DEVICE_READY" = u"DEVICE_READY").
#pragma once

#include <string>

#include "runtime/value/value.h"

namespace rt {

class EventDispatcher;

// The numbers show up in toString(), so renumbering changes that text.
enum class EventPhase : std::uint8_t { None = 0, Capturing = 1, AtTarget = 2, Bubbling = 3 };

class Event {
public:
    // By default a notice neither bubbles nor can be cancelled, so preventDefault() on
    // Event(u"change") has no effect.
    explicit Event(String type, bool bubbles = false, bool cancelable = false, Value data = {})
        : data(std::move(data)), type_(std::move(type)), bubbles_(bubbles), cancelable_(cancelable) {}
    // Virtual so that deleting a derived notice through an Event pointer runs its own destructor.
    virtual ~Event() = default;
    // A copy takes the dispatch state too: phase, targets and raised flags. Declaring the copies
    // suppresses the implicit moves, so moving an Event copies it.
    Event(const Event&) = default;
    Event& operator=(const Event&) = default;

    const String& type() const { return type_; }
    bool bubbles() const { return bubbles_; }
    bool cancelable() const { return cancelable_; }
    EventPhase eventPhase() const { return phase_; }
    EventDispatcher* target() const { return target_; }
    EventDispatcher* currentTarget() const { return currentTarget_; }

    void stopPropagation() { stopped_ = true; }
    // Raises both flags, so an immediate stop also reads as an ordinary one through
    // propagationStopped().
    void stopImmediatePropagation() { stopped_ = stoppedNow_ = true; }
    bool propagationStopped() const { return stopped_; }
    bool immediatePropagationStopped() const { return stoppedNow_; }
    void preventDefault() {
        // Ignored for a notice that is not cancelable, so a raised prevented_ implies cancelable_.
        if (cancelable_) prevented_ = true;
    }
    bool isDefaultPrevented() const { return prevented_; }

    // "[Event type=\"x\" bubbles=false cancelable=false eventPhase=2]"
    virtual std::string toString() const;

    // Data an event carries; kinds with named fields add members in their own class.
    Value data;

    // Common kinds.
    static constexpr const char16_t* ADDED = u"added";
    static constexpr const char16_t* ADDED_TO_STAGE = u"addedToStage";
    static constexpr const char16_t* REMOVED = u"removed";
    static constexpr const char16_t* REMOVED_FROM_STAGE = u"removedFromStage";
    static constexpr const char16_t* ENTER_FRAME = u"enterFrame";
    static constexpr const char16_t* EXIT_FRAME = u"exitFrame";
    static constexpr const char16_t* FRAME_CONSTRUCTED = u"frameConstructed";
    // At the end of a frame in which something that changes drawing happened; listening for it alone
    // keeps no frames running.
    static constexpr const char16_t* RENDER = u"render";
    static constexpr const char16_t* RESIZE = u"resize";
    static constexpr const char16_t* ACTIVATE = u"activate";
    static constexpr const char16_t* DEACTIVATE = u"deactivate";
    static constexpr const char16_t* EXITING = u"exiting";
    static constexpr const char16_t* NETWORK_CHANGE = u"networkChange";
    static constexpr const char16_t* COMPLETE = u"complete";
    static constexpr const char16_t* OPEN = u"open";
    static constexpr const char16_t* CHANGE = u"change";
    static constexpr const char16_t* CLOSE = u"close";
    static constexpr const char16_t* CANCEL = u"cancel";
    static constexpr const char16_t* SELECT = u"select";
    static constexpr const char16_t* LOCATION_CHANGE = u"locationChange";
    static constexpr const char16_t* LOCATION_CHANGING = u"locationChanging";

private:
    friend class EventDispatcher;
    String type_;
    bool bubbles_;
    bool cancelable_;
    EventPhase phase_ = EventPhase::None;
    // Plain pointers that do not own the dispatcher, null until set. Code that keeps a notice must
    // not rely on them outliving their objects.
    EventDispatcher* target_ = nullptr;
    EventDispatcher* currentTarget_ = nullptr;
    bool stopped_ = false;
    bool stoppedNow_ = false;
    bool prevented_ = false;
};

// An error notice (a failed load, an I/O or security error): its text is what a handler shows.
class ErrorEvent : public Event {
public:
    // Passes just the type to the base, so an error notice does not bubble, cannot be cancelled
    // and has empty data. In text(std::move(text)) the outer name is the member and the inner one
    // the parameter.
    ErrorEvent(String type, std::string text, int errorID = 0)
        : Event(std::move(type)), text(std::move(text)), errorID(errorID) {}
    std::string toString() const override;
    std::string text;
    int errorID;

    static constexpr const char16_t* ERROR = u"error";
    static constexpr const char16_t* IO_ERROR = u"ioError";
    static constexpr const char16_t* SECURITY_ERROR = u"securityError";
};

// A status notice of a native extension or a local store flush: a code and a level.
class StatusEvent : public Event {
public:
    // Like ErrorEvent, it takes the base defaults: no bubbling and no cancelling.
    StatusEvent(String type, String code, String level)
        : Event(std::move(type)), code(std::move(code)), level(std::move(level)) {}
    std::string toString() const override;
    String code;
    String level;

    static constexpr const char16_t* STATUS = u"status";
    static constexpr const char16_t* NET_STATUS = u"netStatus";
};

}  // namespace rt
