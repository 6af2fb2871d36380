/*
 * Runs the handlers stored in functions_ by name and turns status() into posted events, with
 * disposed_ shutting off both.
 */
#include "platform/desktop/extensions/provider_context.h"

namespace rt::desktop {

Value ProviderContext::call(const String& functionName, const List& args) {
    if (disposed_) throw Error("the extension context of " + toUtf8(id_) + " was disposed");
    auto it = functions_.find(functionName);
    if (it == functions_.end())
        throw Error("The extension " + toUtf8(id_) + " has no function " + toUtf8(functionName),
                    "ArgumentError");
    return it->second(*this, args);
}

void ProviderContext::status(const String& code, const String& level) {
    // This needs a context held by a shared_ptr, as make_shared gives; otherwise the weak pointer
    // is empty and the notice is lost.
    std::weak_ptr<ProviderContext> weak = weak_from_this();
    clock_.post([weak, code, level] {
        auto self = weak.lock();
        if (!self || self->disposed_) return;
        StatusEvent e(StatusEvent::STATUS, code, level);
        self->dispatchEvent(e);
    });
}

}  // namespace rt::desktop
