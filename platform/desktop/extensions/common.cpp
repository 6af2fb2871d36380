// "net.ane.Common" on the desktop: the device functions of `callCommon` and the notification schedule of
// `callNotify`, done for real (GTK dialog and tip, a PNG of the window, desktop notifications).
#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/extensions/device_calls.h"
#include "platform/desktop/extensions/extensions.h"
#include "platform/desktop/extensions/provider_context.h"

namespace rt::desktop {

namespace {

// Codes of the mobile type: 0 a computer, 1 an Android phone, 2 an iPhone, 3 an iPad.
int mobileTypeOf(const std::string& device) {
    if (device == "android") return 1;
    if (device == "iphone") return 2;
    if (device == "ipad") return 3;
    return 0;
}

String textArg(const List& args, std::size_t i) {
    return i < args.size() && !args[i].isNullish() ? args[i].toString() : String();
}

Value callCommon(DesktopPlatform& p, ProviderContext& self, const List& args) {
    if (deviceCall(p, self, args)) return {};  // vibrate, clickBackBtn, showTips, screenshot
    String type = textArg(args, 0);
    if (type == u"getMobileType") return Value(mobileTypeOf(p.options().device));
    p.debugLog("net.ane.Common callCommon: no such function on the desktop: " + toUtf8(type));
    return {};
}

Value callNotify(DesktopPlatform& p, const List& args) {
    String type = textArg(args, 0);
    LocalNotifications& n = *p.localNotifications();
    if (type == u"clearNotifications" || type == u"cancelNotification") {
        n.clearNotifications();
    } else if (type == u"addNotification") {
        // (title, content, time in seconds, the launch address, the icon resource); the last two name what a
        // phone opens and shows, the desktop opens the shell itself and shows its own name.
        n.addNotification(textArg(args, 1), textArg(args, 2), args.size() > 3 ? args[3].toNumber() : 0);
    } else {
        p.debugLog("net.ane.Common callNotify: no such function: " + toUtf8(type));
    }
    return {};
}

}  // namespace

void registerDesktopExtensions(DesktopPlatform& p) {
    registerCommonExtension(p);
    registerHwInfoExtension(p);
    registerTencentOpenExtension(p);
}

void registerCommonExtension(DesktopPlatform& p) {
    p.extensions().registerExtension(u"net.ane.Common", [&p](const String&) {
        auto ctx = std::make_shared<ProviderContext>(u"net.ane.Common", p.clock());
        ctx->define(u"callCommon",
                    [&p](ProviderContext& self, const List& args) { return callCommon(p, self, args); });
        ctx->define(u"callNotify", [&p](ProviderContext&, const List& args) { return callNotify(p, args); });
        // Camera and pop-up dialogs belong to a phone; the desktop says so and does nothing.
        for (const char16_t* name : {u"ShowCamera", u"ShowPopDialog"})
            ctx->define(name, [&p, name](ProviderContext&, const List&) {
                p.debugLog("net.ane.Common " + toUtf8(name) + ": not available on the desktop");
                return Value();
            });
        return ctx;
    });
}

}  // namespace rt::desktop
