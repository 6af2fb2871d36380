// The one entry point for local notifications: the common extension's adapter on Android, the device's
// notification library elsewhere. `time` is seconds from the request on every device.
#pragma once

#include <memory>

#include "pelmo/extensions/Notification.h"

namespace pelmo {

class LocalNotifyManage {
public:
    static constexpr const char16_t* linkAppScheme = u"openvantorgamepelmo://";
    static constexpr const char16_t* ico = u"drawable.notify_ico_pelmo";

    static LocalNotifyManage* getInstance();
    static void reset();  // forgets the single manager (a new run; tests)

    void clearAllNotify();
    void addNotify(const rt::String& title, const rt::String& content, double time);

private:
    LocalNotifyManage();
    std::unique_ptr<Notification> notification_;  // Android only
};

}  // namespace pelmo
