/*
 * Sends one fixed message to QQ or WeChat, choosing the channel by a number. The first
 * getInstance() decodes the icon and registers the app with WeixinSdk, so this comes before any
 * share. QQ shares borrow the adapter held by QQSdkManage and depend on its init().
 */
#include "pelmo/phoneUtil/ShareSdkManage.h"

#include <string_view>

#include "pelmo/extensions/WeixinSdk.h"
#include "pelmo/lib/util/Holders.h"
#include "pelmo/lib/util/TraceUtil.h"
#include "pelmo/phoneUtil/CheckFileVersion.h"
#include "pelmo/phoneUtil/QQSdkManage.h"
#include "pelmo/settings/Settings.h"
#include "runtime/platform/platform.h"

namespace resources {
extern const std::string_view share_icon_png;
}

namespace pelmo {

namespace {
// A local static is built on first use, whatever order the files' statics are initialised in.
std::unique_ptr<ShareSdkManage>& holder() {
    static std::unique_ptr<ShareSdkManage> m;
    return m;
}
}  // namespace

struct ShareSdkManage::Listening {
    rt::Listener status;
};

ShareSdkManage* ShareSdkManage::getInstance() {
    if (!holder()) holder().reset(new ShareSdkManage());
    return holder().get();
}

void ShareSdkManage::reset() { holder().reset(); }
PELMO_SERVICE_RESET(ShareSdkManage::reset);

ShareSdkManage::ShareSdkManage() : listening_(std::make_unique<Listening>()) {
    icoClass = rt::platform().renderer().decodeImage(resources::share_icon_png);
    WeixinSdk* wx = WeixinSdk::instance();
    wx->registerApp(Settings::current().wxAppId);
    listening_->status = rt::listenerFor<rt::StatusEvent>(
        [](rt::StatusEvent& e) { TraceUtil::traces(e.code, u" ", e.level); });
    wx->addEventListener(rt::StatusEvent::STATUS, listening_->status);
}

// Defined here because unique_ptr needs the complete Listening type to delete it, and the header
// only declares it.
ShareSdkManage::~ShareSdkManage() = default;

void ShareSdkManage::share(std::int32_t type) {
    const rt::String link = CheckFileVersion::instance.appUrl();
    if (type == 1 || type == 2) {
        // Without a QQ adapter the share is dropped silently; it does not fall through to WeChat.
        if (TencentOpenExtension* qq = QQSdkManage::getInstance()->getExtensionObject())
            qq->shareImageText([](const rt::Value&) {}, type, kTitle, kText,
                               Settings::current().qqShareLogoUrl, link);
        return;
    }
    WeixinSdk* wx = WeixinSdk::instance();
    if (!wx->isInstalled()) return;
    // The call below dereferences the icon, so a transparent single pixel stands in and is kept
    // for later shares.
    if (!icoClass) icoClass = std::make_shared<rt::BitmapData>(1, 1, true, 0);  // no image decoder
    wx->sendAppContent(type == 3 ? WeixinSdk::WXSceneSession : WeixinSdk::WXSceneTimeline, kTitle, kText,
                       link, *icoClass);
}

}  // namespace pelmo
