// The adapter of the common device extension "net.ane.Common": vibration, the Back-key confirmation
// dialog, short tips, screenshots, camera and pop-up dialogs, the mobile type.
#pragma once

#include "pelmo/extensions/ExtensionAdapter.h"
#include "pelmo/extensions/ICommonExtension.h"

namespace pelmo {

class CommonExtension : public ExtensionAdapter, public ICommonExtension {
public:
    using Callback = ICommonExtension::Callback;
    static constexpr const char16_t* EXTENSION_ID = u"net.ane.Common";
    static constexpr const char16_t* TypeVibrate = u"vibrate";
    static constexpr const char16_t* TypeBackBtn = u"clickBackBtn";
    static constexpr const char16_t* TypeShowTips = u"showTips";
    static constexpr const char16_t* TypeScreenshot = u"screenshot";

    static CommonExtension* getInstance();
    static void reset();  // forgets the single adapter (a new run; tests)

    void callFunction(const rt::String& type, Callback callBack = nullptr,
                      const rt::Value& param = rt::Value::null()) override;
    void vibrate(std::int32_t seconds) override;
    // `callBack` gets true when the person confirmed.
    void backBtn(std::function<void(bool)> callBack, const rt::String& title,
                 const rt::String& message) override;
    // `callBack` gets the extension's answer text.
    void screenshot(std::function<void(const rt::String&)> callBack, std::int32_t width, std::int32_t height);
    void showTips(const rt::String& message) override;
    std::int32_t mobileType();
    rt::String showCamera(std::int32_t key);
    void showPopDialog(const rt::String& key);

private:
    CommonExtension();
    void onStatus(const rt::String& code, const rt::String& level) override;
};

}  // namespace pelmo
