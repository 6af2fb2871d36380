// The Android way to local notifications: the "callNotify" family of the common device extension.
#pragma once

#include <optional>

#include "pelmo/extensions/ExtensionAdapter.h"

namespace pelmo {

class Notification : public ExtensionAdapter {
public:
    static constexpr const char16_t* EXTENSION_ID = u"net.ane.Common";

    Notification();

    // The callbacks are kept but never called: the extension's notices carry no answers for them.
    void clearNotifications(Callback callBackFun = nullptr);
    void cancelNotification(Callback callBackFun = nullptr);
    // `time`: seconds from now, passed on unchanged.
    void addNotification(const rt::String& title, const rt::String& content, double time,
                         const rt::String& linkAppScheme, const rt::String& ico);
    void callFunction(const rt::String& type, Callback callBack = nullptr,
                      const rt::Value& param = rt::Value::null());
    // Whether the extension exists; decided on the first read (making the context if there is none).
    bool isSupported();

private:
    void onStatus(const rt::String&, const rt::String&) override {}
    std::optional<bool> supported_;
};

}  // namespace pelmo
