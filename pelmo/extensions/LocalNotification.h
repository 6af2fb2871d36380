// The device's own local-notification library (the iOS way), reached through the platform.
#pragma once

#include "runtime/value/value.h"

namespace pelmo {

class LocalNotification {
public:
    static void clearNotifications();
    // `time`: seconds from now.
    static void addNotification(const rt::String& title, const rt::String& content, double time);
};

}  // namespace pelmo
