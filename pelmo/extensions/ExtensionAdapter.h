// What the native-extension adapters share: a context made from an extension id, status notices that
// set `errorStr` and are logged, and one pending callback per operation type, run once for the answer
// that arrives under the current state. Without a context every operation does nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "runtime/platform/platform.h"

namespace pelmo {

class ExtensionAdapter {
public:
    using Callback = std::function<void(const rt::Value&)>;
    virtual ~ExtensionAdapter();
    ExtensionAdapter(const ExtensionAdapter&) = delete;
    ExtensionAdapter& operator=(const ExtensionAdapter&) = delete;

    rt::String errorStr;  // the code of the last status notice

protected:
    // Creates the context at once unless `lazy`.
    explicit ExtensionAdapter(rt::String extensionId, bool lazy = false);

    bool hasContext() const { return context_ != nullptr; }
    // Makes the context when there is none yet; true when there is one.
    bool ensureContext();
    // The function's result, or undefined without a context or when the call fails (logged).
    rt::Value call(const rt::String& functionName, const rt::List& args);
    // Makes `type` the current state and keeps `callBack` under it (replacing an earlier one).
    void expect(const rt::String& type, Callback callBack);
    // The answer to `code`: the callback kept under the current state runs once with `result`, but only
    // when the current state is `code`; an answer to another request type is logged and dropped.
    void answer(const rt::String& code, const rt::Value& result);
    const rt::String& state() const { return state_; }

    // After errorStr and the log line; an error thrown here is caught and logged.
    virtual void onStatus(const rt::String& code, const rt::String& level) = 0;

private:
    void subscribe();

    rt::String extensionId_;
    std::shared_ptr<rt::ExtensionContext> context_;
    rt::Listener onStatus_;
    rt::String state_;
    std::map<rt::String, Callback> callbacks_;
};

}  // namespace pelmo
