/*
 * Turns the shared device functions into calls on the platform's dialogs and window. The first
 * argument selects the function; the boolean result only tells whether it was recognised, while
 * outcomes come later as a status on the calling context.
 */
#include "platform/desktop/extensions/device_calls.h"

#include <string>

#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/window.h"

namespace rt::desktop {

namespace {
// A missing argument reads as an empty string, so short argument lists are accepted.
String textArg(const List& args, std::size_t i) { return i < args.size() ? args[i].toString() : String(); }
}  // namespace

bool deviceCall(DesktopPlatform& platform, ProviderContext& context, const List& args) {
    // Also guards the asString() below: an empty list or a first argument of another type is
    // simply not a device call.
    if (args.empty() || !args[0].isString()) return false;
    const String& type = args[0].asString();
    if (type == u"vibrate") return true;
    if (type == u"clickBackBtn") {
        // Held weakly, so an open question doesn't keep its context alive; if the context is gone
        // by the answer, no status is sent.
        std::weak_ptr<ProviderContext> weak = context.shared_from_this();
        // The package's own button labels, when it has them, follow the question.
        const String yes = textArg(args, 3), no = textArg(args, 4);
        platform.nativeDialogs().confirm(
            textArg(args, 1), textArg(args, 2),
            [weak](bool accepted) {
                if (auto ctx = weak.lock()) ctx->status(u"clickBackBtn", accepted ? u"true" : u"false");
            },
            yes.empty() ? String(u"确定") : yes, no.empty() ? String(u"取消") : no);
        return true;
    }
    if (type == u"showTips") {
        platform.nativeDialogs().tip(textArg(args, 1));
        return true;
    }
    if (type == u"screenshot") {
        // Shared by all contexts of the process, so successive captures get screenshot-1.png,
        // screenshot-2.png and so on.
        static int taken = 0;
        auto file = platform.files().tempDir() / ("screenshot-" + std::to_string(++taken) + ".png");
        std::weak_ptr<ProviderContext> weak = context.shared_from_this();
        platform.window().screenshot(file, [weak, file](std::string error) {
            if (auto ctx = weak.lock())
                ctx->status(u"screenshot", error.empty() ? fromUtf8(file.string()) : u"");
            // Logged apart from the status, so a failure is still noted when the context is gone.
            if (!error.empty() && Platform::installed()) Platform::current().debugLog("screenshot: " + error);
        });
        return true;
    }
    return false;
}

}  // namespace rt::desktop
