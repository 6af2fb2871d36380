#include "pelmo/phoneUtil/QQSdkManage.h"

#include "pelmo/lib/util/TraceUtil.h"
#include "pelmo/settings/Settings.h"

namespace pelmo {

namespace {
QQSdkManage* current = nullptr;
}  // namespace

QQSdkManage* QQSdkManage::getInstance() {
    if (!current) current = new QQSdkManage();
    return current;
}

void QQSdkManage::reset() {
    delete current;
    current = nullptr;
}

void QQSdkManage::init() {
    if (qqSdkExtension) return;
    try {
        qqSdkExtension = std::make_unique<TencentOpenExtension>();
        qqSdkExtension->initSDK(Settings::current().qqAppId, u"", Settings::current().wxAppId, u"");
    } catch (const std::exception& e) {
        qqSdkExtension.reset();
        TraceUtil::traces(u"QQ extension package is not included: ", rt::fromUtf8(e.what()));
    }
}

void QQSdkManage::vibrate(std::int32_t seconds) {
    if (qqSdkExtension) qqSdkExtension->vibrate(seconds);
}

}  // namespace pelmo
