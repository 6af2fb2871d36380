// "net.vantor.game.ane.TencentOpen" on the desktop.
#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/extensions/device_calls.h"
#include "platform/desktop/extensions/extensions.h"
#include "platform/desktop/gobj.h"

namespace rt::desktop {

namespace {
constexpr const char16_t* kId = u"net.vantor.game.ane.TencentOpen";

std::string escaped(const Value& v) {
    GChars e(g_uri_escape_string(toUtf8(v.toString()).c_str(), nullptr, FALSE));
    return e.get();
}

// QQ is not installed on the desktop: a QQ share (type 2 to QZone, any other to QQ friends) is the QQ web
// share page of the link, opened in the system browser. args: type, sharetype, title, text, imgUrl, linkUrl.
void shareOnTheWeb(DesktopPlatform& platform, ProviderContext& c, const List& args) {
    auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : Value(); };
    const String link = arg(5).isString() ? arg(5).asString() : String();
    if (link.empty()) {
        platform.debugLog("QQ share: no link to share (no configuration loaded)");
        c.status(u"shareImageText", u"");
        return;
    }
    const bool qzone = arg(1).toInt32() == 2;
    std::string page = qzone ? "https://sns.qzone.qq.com/cgi-bin/qzshare/cgi_qzshare_onekey"
                             : "https://connect.qq.com/widget/shareqq/index.html";
    page += "?url=" + escaped(arg(5)) + "&title=" + escaped(arg(2)) + "&summary=" + escaped(arg(3)) +
            "&pics=" + escaped(arg(4));
    platform.openURL(fromUtf8(page));
    c.status(u"shareImageText", u"");
}
}  // namespace

void registerTencentOpenExtension(DesktopPlatform& platform) {
    platform.extensions().registerExtension(kId, [&platform](const String&) {
        auto ctx = std::make_shared<ProviderContext>(kId, platform.clock());
        ctx->define(u"callCommon", [&platform](ProviderContext& c, const List& args) {
            deviceCall(platform, c, args);
            return Value();
        });
        ctx->define(u"callQQSdk", [&platform](ProviderContext& c, const List& args) {
            String type = args.empty() ? String() : args[0].toString();
            if (type == u"init" || type == u"login" || type == u"autoLogin" || type == u"logout")
                c.status(u"notAvailable", u"QQ is not available on this device (" + type + u")");
            else if (type == u"shareImageText")
                shareOnTheWeb(platform, c, args);
            // Not built yet: "shareImage" (a picture alone) has no web share page.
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
