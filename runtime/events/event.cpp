/*
 * Builds the one-line text forms of the notices, converting UTF-16 fields to UTF-8 and printing
 * the phase as its number.
 */
#include "runtime/events/event.h"

namespace rt {

namespace {
const char* boolText(bool b) { return b ? "true" : "false"; }
}  // namespace

std::string Event::toString() const {
    return "[Event type=\"" + toUtf8(type_) + "\" bubbles=" + boolText(bubbles_) +
           " cancelable=" + boolText(cancelable_) + " eventPhase=" + std::to_string(int(phase_)) + "]";
}

// The error text is already a narrow string, so it goes in unconverted and unescaped.
std::string ErrorEvent::toString() const {
    return "[ErrorEvent type=\"" + toUtf8(type()) + "\" bubbles=" + boolText(bubbles()) +
           " cancelable=" + boolText(cancelable()) + " eventPhase=" + std::to_string(int(eventPhase())) +
           " text=\"" + text + "\" errorID=" + std::to_string(errorID) + "]";
}

// Leaves out the flags and phase that the other two print.
std::string StatusEvent::toString() const {
    return "[StatusEvent type=\"" + toUtf8(type()) + "\" code=\"" + toUtf8(code) + "\" level=\"" +
           toUtf8(level) + "\"]";
}

}  // namespace rt
