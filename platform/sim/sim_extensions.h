// Recording native extensions: the test decides which exist and what their functions answer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::sim {

class SimExtensions;

class SimExtensionContext : public ExtensionContext {
public:
    SimExtensionContext(SimExtensions& owner, String id, String type)
        : owner_(owner), id_(std::move(id)), type_(std::move(type)) {}

    const String& extensionId() const override { return id_; }
    // Recorded, then answered by the extension's handler. Throws rt::Error once disposed.
    Value call(const String& functionName, const List& args) override;
    void dispose() override { disposed_ = true; }

    // ---- test side ----
    const String& contextType() const { return type_; }
    bool disposed() const { return disposed_; }
    // The extension reports something: StatusEvent STATUS with code and level, raised now.
    void status(const String& code, const String& level);

private:
    SimExtensions& owner_;
    String id_, type_;
    bool disposed_ = false;
};

class SimExtensions : public Extensions {
public:
    // Answers a call by function name; throw rt::Error for a function the extension lacks.
    using Handler = std::function<Value(const String& functionName, const List& args)>;

    std::shared_ptr<ExtensionContext> createContext(const String& extensionId,
                                                    const String& contextType) override;

    // ---- test side ----
    // Makes the extension part of the build; without a handler every call answers undefined.
    void add(const String& extensionId, Handler handler = nullptr);
    void remove(const String& extensionId) { handlers_.erase(extensionId); }
    bool has(const String& extensionId) const { return handlers_.count(extensionId) != 0; }

    struct Call {
        String extensionId;
        String function;
        List args;
    };
    const std::vector<Call>& calls() const { return calls_; }
    // The calls as text, "extensionId function [json args]", for transcripts.
    std::vector<std::string> callLog() const;
    void clearCalls() { calls_.clear(); }
    // Every context created, in order; the last live one of an extension.
    const std::vector<std::shared_ptr<SimExtensionContext>>& contexts() const { return contexts_; }
    std::shared_ptr<SimExtensionContext> context(const String& extensionId) const;
    // Ids asked for, present or not.
    const std::vector<String>& requested() const { return requested_; }

private:
    friend class SimExtensionContext;
    std::map<String, Handler> handlers_;
    std::vector<Call> calls_;
    std::vector<std::shared_ptr<SimExtensionContext>> contexts_;
    std::vector<String> requested_;
};

// The iOS network-interface extension: answers with the list the test gives (an active "en0" with an
// address at first); no notice of its own, as the device polls it.
class SimNetworkInfo : public NetworkInfoExtension {
public:
    SimNetworkInfo();
    std::vector<NetworkInterface> findInterfaces() override {
        ++requests_;
        return interfaces_;
    }
    // ---- test side ----
    void setInterfaces(std::vector<NetworkInterface> list) { interfaces_ = std::move(list); }
    int requests() const { return requests_; }

private:
    std::vector<NetworkInterface> interfaces_;
    int requests_ = 0;
};

// The device's secret store, in memory: a real seal with a key made on first use; a test can take the
// store away (a desktop without a keyring) or hand the key to a second platform (a restart).
class SimSecretStore : public SecretStore {
public:
    std::optional<std::string> seal(std::string_view plain) override;
    std::optional<std::string> unseal(std::string_view sealed) override;
    // ---- test side ----
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    void setAnswering(bool on) { answering_ = on; }
    bool answering() const { return answering_; }

private:
    std::string key_;
    bool answering_ = true;
};

// The local-notification library, recording what it was asked ("clear", "add title|content|time").
class SimLocalNotifications : public LocalNotifications {
public:
    void clearNotifications() override;
    void addNotification(const String& title, const String& content, double time) override;

    // ---- test side ----
    struct Pending {
        String title, content;
        double time;
    };
    const std::vector<Pending>& pending() const { return pending_; }
    const std::vector<std::string>& calls() const { return calls_; }

private:
    std::vector<Pending> pending_;
    std::vector<std::string> calls_;
};

}  // namespace rt::sim
