/*
 * Connects one native extension to its adapter: opens the context, listens for status events,
 * makes guarded calls and matches answers to waiting callbacks. A derived class registers with
 * expect, then uses call, and its onStatus passes results to answer. Only the type registered last
 * is awaited.
 */
#include "pelmo/extensions/ExtensionAdapter.h"

#include <exception>

namespace pelmo {

namespace {
void log(const std::string& line) { rt::platform().debugLog(line); }
}  // namespace

ExtensionAdapter::ExtensionAdapter(rt::String extensionId, bool lazy) : extensionId_(std::move(extensionId)) {
    if (!lazy) ensureContext();
}

ExtensionAdapter::~ExtensionAdapter() {
    // The listener captures this, so it must not stay registered after the adapter is gone.
    if (context_ && onStatus_) context_->removeEventListener(rt::StatusEvent::STATUS, onStatus_);
}

bool ExtensionAdapter::ensureContext() {
    // Repeated calls do not subscribe twice; after a failed creation the next call tries again.
    if (context_) return true;
    context_ = rt::platform().extensions().createContext(extensionId_, u"");
    if (context_) subscribe();
    return context_ != nullptr;
}

void ExtensionAdapter::subscribe() {
    onStatus_ = rt::listenerFor<rt::StatusEvent>([this](rt::StatusEvent& e) {
        errorStr = e.code;
        log(rt::toUtf8(extensionId_) + " status: " + rt::toUtf8(e.code) + " " + rt::toUtf8(e.level));
        try {
            onStatus(e.code, e.level);
        } catch (const std::exception& err) {
            log(rt::toUtf8(extensionId_) + ": error while handling " + rt::toUtf8(e.code) + ": " +
                err.what());
        }
    });
    context_->addEventListener(rt::StatusEvent::STATUS, onStatus_);
    // The application's invocation notices (opened with arguments) concern these adapters in nothing.
}

rt::Value ExtensionAdapter::call(const rt::String& functionName, const rt::List& args) {
    if (!context_) return {};
    try {
        return context_->call(functionName, args);
    } catch (const std::exception& e) {
        log(rt::toUtf8(extensionId_) + " " + rt::toUtf8(functionName) + " failed: " + e.what());
        return {};
    }
}

void ExtensionAdapter::expect(const rt::String& type, Callback callBack) {
    // A newer type replaces the awaited one: after expecting A and then B, an answer to A is
    // dropped, though its callback stays in the map.
    state_ = type;
    callbacks_[type] = std::move(callBack);
}

void ExtensionAdapter::answer(const rt::String& code, const rt::Value& result) {
    if (code != state_) {
        log(rt::toUtf8(extensionId_) + ": answer to " + rt::toUtf8(code) + " while waiting for " +
            (state_.empty() ? std::string("nothing") : rt::toUtf8(state_)) + "; dropped");
        return;
    }
    auto it = callbacks_.find(state_);
    if (it == callbacks_.end() || !it->second) return;
    Callback fn = std::move(it->second);
    // Removed before it runs, so the callback fires once and may itself call expect for the same
    // type without losing the new entry.
    callbacks_.erase(it);
    fn(result);
}

}  // namespace pelmo
