/*
 * Turns mouse and touch events into one line of bracketed name=value text. Both methods share the
 * small number and boolean helpers, and put in only part of the fields: relatedObject and the
 * modifier keys, for example, are left out.
 */
#include "runtime/display/mouse_event.h"

#include <cstdio>

namespace rt {

namespace {
// %g keeps six significant digits and drops trailing zeros: 12.50 gives 12.5 and 1234567 gives
// 1.23457e+06. Such results fit easily into 32 bytes.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
const char* boolText(bool b) { return b ? "true" : "false"; }
}  // namespace

std::string MouseEvent::toString() const {
    return "[MouseEvent type=\"" + toUtf8(type()) + "\" bubbles=" + boolText(bubbles()) +
           " cancelable=" + boolText(cancelable()) + " eventPhase=" + std::to_string(int(eventPhase())) +
           " localX=" + num(localX) + " localY=" + num(localY) + " stageX=" + num(stageX) +
           " stageY=" + num(stageY) + " buttonDown=" + boolText(buttonDown) +
           " delta=" + std::to_string(delta) + "]";
}

std::string TouchEvent::toString() const {
    return "[TouchEvent type=\"" + toUtf8(type()) + "\" bubbles=" + boolText(bubbles()) +
           " cancelable=" + boolText(cancelable()) + " eventPhase=" + std::to_string(int(eventPhase())) +
           " touchPointID=" + std::to_string(touchPointID) +
           " isPrimaryTouchPoint=" + boolText(isPrimaryTouchPoint) + " localX=" + num(localX) +
           " localY=" + num(localY) + " stageX=" + num(stageX) + " stageY=" + num(stageY) + "]";
}

}  // namespace rt
