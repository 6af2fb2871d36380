/*
 * Passes clearing and scheduling straight to the platform's local-notification service, asking for
 * it on every call and keeping no state; where the platform gives a null service, the request is
 * dropped with a log line.
 */
#include "pelmo/extensions/LocalNotification.h"

#include "runtime/platform/platform.h"

namespace pelmo {

void LocalNotification::clearNotifications() {
    if (auto* n = rt::platform().localNotifications())
        n->clearNotifications();
    else
        rt::platform().debugLog("LocalNotification: this device has no local notifications");
}

void LocalNotification::addNotification(const rt::String& title, const rt::String& content, double time) {
    if (auto* n = rt::platform().localNotifications())
        n->addNotification(title, content, time);
    else
        rt::platform().debugLog("LocalNotification: this device has no local notifications");
}

}  // namespace pelmo
