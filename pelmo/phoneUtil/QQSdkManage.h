// The one entry to the QQ platform: it makes and initialises the QQ extension adapter and hands it out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pelmo/extensions/TencentOpenExtension.h"

namespace pelmo {

class QQSdkManage {
public:
    static QQSdkManage* getInstance();

    static constexpr const char16_t* localDataKey = u"loginQQ_Data";
    bool isUserLogin = false;

    // Makes the adapter once and initialises the QQ and WeChat SDKs with the deployment's ids.
    void init();
    TencentOpenExtension* getExtensionObject() { return qqSdkExtension.get(); }
    void vibrate(std::int32_t seconds);

    // fun(true) while the stored login expires more than a day after TimeManage's clock; raises that
    // clock's error when it is not set.
    void getLoginStat(const std::function<void(bool)>& fun);
    // An interactive login: on success LoginVO is filled, the login stored and callback() called.
    void login(std::function<void()> callback);
    // A login again from the stored one: on success userID and openKey are filled and callback() called.
    void autoLogin(std::function<void()> callback);
    // Logs out and empties the stored login.
    void logout();

    // The stored login keeps its fields, with the token fields sealed by the device's secret store (so
    // the store file never holds them in the clear). Without a secret store a login is not remembered.
    static constexpr const char16_t* kSealedPrefix = u"sealed1:";

    static void reset();  // forgets the instance and its adapter (tests)

private:
    QQSdkManage() = default;
    void remember(const rt::Value& login);
    std::unique_ptr<TencentOpenExtension> qqSdkExtension;
};

}  // namespace pelmo
