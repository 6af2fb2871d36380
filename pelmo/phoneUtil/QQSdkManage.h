// The one entry to the QQ platform: it makes and initialises the QQ extension adapter and hands it out.
#pragma once

#include <cstdint>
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

    static void reset();  // forgets the instance and its adapter (tests)

private:
    QQSdkManage() = default;
    std::unique_ptr<TencentOpenExtension> qqSdkExtension;
};

}  // namespace pelmo
