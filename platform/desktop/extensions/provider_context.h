// An extension context served by the desktop itself: named functions answered in-process, and status
// notices raised later on the loop (never inside call()), as a device's native extension reports.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "runtime/platform/platform.h"

namespace rt::desktop {

class ProviderContext : public ExtensionContext, public std::enable_shared_from_this<ProviderContext> {
public:
    using Function = std::function<Value(ProviderContext& context, const List& args)>;

    ProviderContext(String extensionId, Clock& clock) : id_(std::move(extensionId)), clock_(clock) {}

    const String& extensionId() const override { return id_; }
    // Throws rt::Error for a function the provider does not have, or once disposed.
    Value call(const String& functionName, const List& args) override;
    void dispose() override { disposed_ = true; }

    void define(const String& functionName, Function fn) { functions_[functionName] = std::move(fn); }
    // STATUS with code and level, posted to the loop; dropped when the context is disposed by then.
    void status(const String& code, const String& level);

private:
    String id_;
    Clock& clock_;
    std::map<String, Function> functions_;
    bool disposed_ = false;
};

}  // namespace rt::desktop
