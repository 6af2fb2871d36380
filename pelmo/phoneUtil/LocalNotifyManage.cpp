/*
 * Makes one shared object on first use that adds and clears local notifications, on Android
 * through a Notification it owns and elsewhere through the static functions of LocalNotification.
 */
#include "pelmo/phoneUtil/LocalNotifyManage.h"

#include "pelmo/extensions/LocalNotification.h"
#include "pelmo/lib/util/Holders.h"
#include "pelmo/phoneUtil/PhoneConfig.h"

namespace pelmo {

namespace {
std::unique_ptr<LocalNotifyManage>& single() {
    // As a function-local static, the pointer is ready at the first call, whatever the order of
    // static initialisation.
    static std::unique_ptr<LocalNotifyManage> instance;
    return instance;
}
}  // namespace

LocalNotifyManage* LocalNotifyManage::getInstance() {
    if (!single()) single().reset(new LocalNotifyManage());
    return single().get();
}

// Pointers handed out earlier dangle after this; the next getInstance makes a new object.
void LocalNotifyManage::reset() { single().reset(); }
PELMO_SERVICE_RESET(LocalNotifyManage::reset);

LocalNotifyManage::LocalNotifyManage() {
    if (PhoneConfig::isAndroid()) notification_ = std::make_unique<Notification>();
}

void LocalNotifyManage::clearAllNotify() {
    if (PhoneConfig::isAndroid()) {
        if (notification_) notification_->clearNotifications();
    } else {
        LocalNotification::clearNotifications();
    }
}

void LocalNotifyManage::addNotify(const rt::String& title, const rt::String& content, double time) {
    if (PhoneConfig::isAndroid()) {
        if (notification_) notification_->addNotification(title, content, time, linkAppScheme, ico);
    } else {
        LocalNotification::addNotification(title, content, time);
    }
}

}  // namespace pelmo
