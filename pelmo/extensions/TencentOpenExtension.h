// The adapter over the QQ platform extension "net.vantor.game.ane.TencentOpen": QQ login, automatic login,
// logout and sharing, and the device functions the same extension carries (vibration, the exit dialog,
// tips, a screenshot). Each request is one extension call; the extension's status reports come back to
// the pending callback of the current request type.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "runtime/platform/platform.h"

namespace pelmo {

class TencentOpenExtension : public rt::EventDispatcher {
public:
    using Callback = std::function<void(const rt::Value&)>;
    static constexpr const char16_t* EXTENSION_ID = u"net.vantor.game.ane.TencentOpen";

    TencentOpenExtension();
    ~TencentOpenExtension() override;

    std::shared_ptr<rt::ExtensionContext> contex;  // none when the extension is not on this device
    rt::String errorStr;                           // the code of the last status report

    // ---- device functions ("callCommon") ----
    void callFunction(const rt::String& type, Callback callBack = nullptr, const rt::Value& param = {});
    void vibrate(std::int32_t seconds);
    // Asks to confirm; the callback gets true when the person confirmed.
    // `yes` and `no`, when given, label the dialog's buttons; otherwise the device labels them.
    void backBtn(Callback callBackFun, const rt::String& title, const rt::String& message,
                 const rt::String& yes = {}, const rt::String& no = {});
    void screenshot(Callback callBackFun, std::int32_t width, std::int32_t height);
    void showTips(const rt::String& message);
    rt::String openAndStop(std::int32_t key);  // "OK", or "worong" without the extension
    void ShowPopDialog(const rt::String& key);

    // ---- QQ functions ("callQQSdk") ----
    void callQQSdk(const rt::String& type, Callback callBack = nullptr, const rt::Value& param = {});
    void initSDK(const rt::String& qqAppId, const rt::String& qqAppKey = u"", const rt::String& wxAppId = u"",
                 const rt::String& wxAppKey = u"");
    void login(Callback callBack = nullptr);
    void logout(Callback callBack = nullptr);
    void autoLogin(Callback callBack, const rt::Value& openid, const rt::Value& access_token,
                   const rt::Value& expires_in);
    void shareImage(Callback callBack, std::int32_t sharetype, const rt::String& title,
                    const rt::String& imgUrl);
    void shareImageText(Callback callBack, std::int32_t sharetype, const rt::String& title,
                        const rt::String& text, const rt::String& imgUrl, const rt::String& linkUrl);

    // ---- inspection ----
    const std::optional<rt::String>& currentState() const { return state; }
    bool hasCallback(const rt::String& type) const;

private:
    void call(const rt::String& function, rt::List args);
    // Makes `type` the current request and its callback the pending one of that type.
    void expect(const rt::String& type, Callback callBack);
    void onStatus(const rt::StatusEvent& e);
    void onInvoke(const rt::InvokeEvent& e);

    std::optional<rt::String> state;
    std::map<rt::String, std::shared_ptr<Callback>> callBackDic;
    rt::Listener onStatus_, onInvoke_;
};

}  // namespace pelmo
