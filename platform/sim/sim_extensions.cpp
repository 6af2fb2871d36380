/*
 * Simulates native extensions, network interfaces, the secret store and local notifications,
 * keeping their state in memory. A context created by SimExtensions holds a reference back to it:
 * calls are logged in the owner's list and answered by the handler registered under the context's
 * id at that moment, so the owner must outlive any context still being called.
 */
#include "platform/sim/sim_extensions.h"

#include "platform/common/seal.h"
#include "runtime/value/json.h"

namespace rt::sim {

Value SimExtensionContext::call(const String& functionName, const List& args) {
    if (disposed_) throw Error("the extension context of " + toUtf8(id_) + " was disposed");
    // Logged before the handler is looked up, so a call that throws or has no handler still shows
    // in the log.
    owner_.calls_.push_back({id_, functionName, args});
    auto it = owner_.handlers_.find(id_);
    if (it == owner_.handlers_.end() || !it->second) return Value();
    return it->second(functionName, args);
}

void SimExtensionContext::status(const String& code, const String& level) {
    guarded([&] {
        StatusEvent e(StatusEvent::STATUS, code, level);
        dispatchEvent(e);
    });
}

std::shared_ptr<ExtensionContext> SimExtensions::createContext(const String& extensionId,
                                                               const String& contextType) {
    requested_.push_back(extensionId);
    // The id is already in requested_, so a refused request leaves a trace too; only registered
    // ids get a context.
    if (!has(extensionId)) return nullptr;
    auto ctx = std::make_shared<SimExtensionContext>(*this, extensionId, contextType);
    contexts_.push_back(ctx);
    return ctx;
}

void SimExtensions::add(const String& extensionId, Handler handler) {
    handlers_[extensionId] = std::move(handler);
}

std::vector<std::string> SimExtensions::callLog() const {
    std::vector<std::string> out;
    for (const auto& c : calls_) {
        auto args = std::make_shared<List>(c.args);
        out.push_back(toUtf8(c.extensionId) + " " + toUtf8(c.function) + " " + stringifyUtf8(Value(args)));
    }
    return out;
}

std::shared_ptr<SimExtensionContext> SimExtensions::context(const String& extensionId) const {
    // Newest first; disposed contexts stay in the list and are stepped over.
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it)
        if ((*it)->extensionId() == extensionId && !(*it)->disposed()) return *it;
    return nullptr;
}

SimNetworkInfo::SimNetworkInfo() {
    NetworkInterface en0;
    en0.name = en0.displayName = u"en0";
    en0.active = true;
    en0.addresses.push_back({u"192.168.1.20", u"IPv4"});
    interfaces_.push_back(std::move(en0));
}

std::optional<std::string> SimSecretStore::seal(std::string_view plain) {
    if (!answering_) return std::nullopt;
    // The key is made once and then kept, since unseal() needs the same key to open what was
    // sealed.
    if (key_.empty()) key_ = common::newSealKey();
    return common::seal(key_, plain);
}

std::optional<std::string> SimSecretStore::unseal(std::string_view sealed) {
    if (!answering_ || key_.empty()) return std::nullopt;
    return common::unseal(key_, sealed);
}

void SimLocalNotifications::clearNotifications() {
    // Only the pending list is emptied; calls_ keeps the whole history.
    pending_.clear();
    calls_.push_back("clear");
}

void SimLocalNotifications::addNotification(const String& title, const String& content, double time) {
    pending_.push_back({title, content, time});
    calls_.push_back("add " + toUtf8(title) + "|" + toUtf8(content) + "|" + numberToUtf8(time));
}

}  // namespace rt::sim
