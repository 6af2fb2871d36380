// "net.vantor.game.ane.TencentOpen" on the desktop.
#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/extensions/device_calls.h"
#include "platform/desktop/extensions/extensions.h"

namespace rt::desktop {

namespace {
constexpr const char16_t* kId = u"net.vantor.game.ane.TencentOpen";
}  // namespace

void registerTencentOpenExtension(DesktopPlatform& platform) {
    platform.extensions().registerExtension(kId, [&platform](const String&) {
        auto ctx = std::make_shared<ProviderContext>(kId, platform.clock());
        ctx->define(u"callCommon", [&platform](ProviderContext& c, const List& args) {
            deviceCall(platform, c, args);
            return Value();
        });
        ctx->define(u"callQQSdk", [](ProviderContext& c, const List& args) {
            String type = args.empty() ? String() : args[0].toString();
            if (type == u"init" || type == u"login" || type == u"autoLogin" || type == u"logout")
                c.status(u"notAvailable", u"QQ is not available on this device (" + type + u")");
            // Not built yet: the share functions.
            return Value();
        });
        ctx->define(u"handleOpenURL", [](ProviderContext&, const List&) { return Value(); });
        // Not built yet: the camera and the pop-up dialog of a phone.
        ctx->define(u"ShowCamera", [](ProviderContext&, const List&) { return Value(); });
        ctx->define(u"ShowPopDialog", [](ProviderContext&, const List&) { return Value(); });
        return ctx;
    });
}

}  // namespace rt::desktop
