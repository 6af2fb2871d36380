#include "pelmo/extensions/CommonExtension.h"

#include <memory>

#include "pelmo/lib/util/Holders.h"

namespace pelmo {

namespace {
std::unique_ptr<CommonExtension>& single() {
    static std::unique_ptr<CommonExtension> instance;
    return instance;
}
}  // namespace

CommonExtension* CommonExtension::getInstance() {
    if (!single()) single().reset(new CommonExtension());
    return single().get();
}

void CommonExtension::reset() { single().reset(); }
PELMO_SERVICE_RESET(CommonExtension::reset);

CommonExtension::CommonExtension() : ExtensionAdapter(EXTENSION_ID) {}

void CommonExtension::callFunction(const rt::String& type, Callback callBack, const rt::Value& param) {
    if (!hasContext()) return;
    // Registered before the call so that an answer arriving during it finds its callback. Without
    // a callback the awaited type is unchanged, so vibrate does not disturb a pending dialog.
    if (callBack) expect(type, std::move(callBack));
    // A param that converts to false, such as the default null, is left out, and the extension
    // gets the type alone.
    call(u"callCommon", param.toBoolean() ? rt::List{rt::Value(type), param} : rt::List{rt::Value(type)});
}

void CommonExtension::vibrate(std::int32_t seconds) {
    callFunction(TypeVibrate, nullptr, rt::Value(seconds));
}

void CommonExtension::backBtn(std::function<void(bool)> callBack, const rt::String& title,
                              const rt::String& message) {
    if (!hasContext()) return;
    expect(TypeBackBtn, [callBack = std::move(callBack)](const rt::Value& v) {
        if (callBack) callBack(v.toBoolean());
    });
    call(u"callCommon", {rt::Value(TypeBackBtn), rt::Value(title), rt::Value(message)});
}

void CommonExtension::screenshot(std::function<void(const rt::String&)> callBack, std::int32_t width,
                                 std::int32_t height) {
    if (!hasContext()) return;
    expect(TypeScreenshot, [callBack = std::move(callBack)](const rt::Value& v) {
        if (callBack) callBack(v.toString());
    });
    call(u"callCommon", {rt::Value(TypeScreenshot), rt::Value(width), rt::Value(height)});
}

void CommonExtension::showTips(const rt::String& message) {
    callFunction(TypeShowTips, nullptr, rt::Value(message));
}

std::int32_t CommonExtension::mobileType() {
    if (!hasContext()) return 0;
    return call(u"callCommon", {rt::Value(u"getMobileType")}).toInt32();
}

rt::String CommonExtension::showCamera(std::int32_t key) {
    if (!hasContext()) return u"worong";
    call(u"ShowCamera", {rt::Value(key)});
    // Says that the call was attempted, not that it worked, because call logs an exception and
    // does not pass it on.
    return u"OK";
}

void CommonExtension::showPopDialog(const rt::String& key) {
    if (!hasContext()) return;
    call(u"ShowPopDialog", {rt::Value(key)});
}

void CommonExtension::onStatus(const rt::String& code, const rt::String& level) {
    if (code == TypeBackBtn) {
        // The dialog's answer is "true" or "false"; anything else is no answer at all.
        if (level != u"true" && level != u"false") {
            // Returning without answer leaves the callback registered, so a later valid status can
            // still reach it.
            rt::platform().debugLog("net.ane.Common: clickBackBtn answered \"" + rt::toUtf8(level) +
                                    "\", neither true nor false; ignored");
            return;
        }
        answer(code, rt::Value(level == u"true"));
    } else if (code == TypeScreenshot) {
        answer(code, rt::Value(level));
    }
    // "debug" and every other code: nothing more.
}

}  // namespace pelmo
