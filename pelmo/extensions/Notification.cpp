/*
 * Turns each notification request into one "callNotify" call whose first argument names the
 * operation. `expect` runs before `call`, so the state is already set if the extension reports
 * during the call.
 */
#include "pelmo/extensions/Notification.h"

namespace pelmo {

Notification::Notification() : ExtensionAdapter(EXTENSION_ID) {}

void Notification::clearNotifications(Callback callBackFun) {
    if (!hasContext()) return;
    expect(u"clearNotifications", std::move(callBackFun));
    call(u"callNotify", {rt::Value(u"clearNotifications")});
}

void Notification::cancelNotification(Callback callBackFun) {
    if (!hasContext()) return;
    expect(u"cancelNotification", std::move(callBackFun));
    call(u"callNotify", {rt::Value(u"cancelNotification")});
}

void Notification::addNotification(const rt::String& title, const rt::String& content, double time,
                                   const rt::String& linkAppScheme, const rt::String& ico) {
    if (!hasContext()) return;
    expect(u"addNotification", nullptr);
    call(u"callNotify", {rt::Value(u"addNotification"), rt::Value(title), rt::Value(content), rt::Value(time),
                         rt::Value(linkAppScheme), rt::Value(ico)});
}

void Notification::callFunction(const rt::String& type, Callback callBack, const rt::Value& param) {
    if (!hasContext()) return;
    // Without a callback the current state and the kept callbacks stay untouched. A `param` that
    // converts to false, such as the default null, is left out of the argument list.
    if (callBack) expect(type, std::move(callBack));
    call(u"callNotify", param.toBoolean() ? rt::List{rt::Value(type), param} : rt::List{rt::Value(type)});
}

bool Notification::isSupported() {
    // An empty optional means not yet decided; a false answer is kept as well, so the context is
    // not tried again here.
    if (!supported_) supported_ = ensureContext();
    return *supported_;
}

}  // namespace pelmo
