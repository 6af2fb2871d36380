#include "platform/web/web_stores.h"

#include <optional>

#include "platform/web/js.h"
#include "runtime/value/json.h"

namespace rt::web {

namespace {

class WebStore;

// A transaction under way: its store (it may be gone by the end) and what it stores.
struct Write {
    std::weak_ptr<WebStore> store;
    std::string label;                // the store's name and location, for the log
    std::optional<std::string> text;  // nullopt: the stored copy is deleted
    bool flush = false;               // the end is told as a flush's status notice
};

std::map<int, Write>& writes() {
    static std::map<int, Write> w;
    return w;
}
int g_nextWrite = 1;

void logStore(const std::string& label, const std::string& what) {
    platform().debugLog("local store " + label + ": " + what);
}

class WebStore : public LocalStore, public std::enable_shared_from_this<WebStore> {
public:
    WebStore(Clock& clock, String name, String location)
        : clock_(clock),
          name_(std::move(name)),
          location_(std::move(location)),
          data_(std::make_shared<Record>()) {
        emscripten::val r = host().call<emscripten::val>("storeRead", key());
        if (!r[0].as<bool>()) {
            // What is stored is unknown: nothing is written over it in this run.
            unread_ = true;
            log("cannot be read (" + r[1].as<std::string>() + "); starting empty");
            return;
        }
        if (r[1].isNull()) return;
        stored_ = r[1].as<std::string>();
        sent_ = stored_;
        auto parsed = parseJsonUtf8(*stored_);
        if (parsed.ok() && parsed.value.isRecord())
            *data_ = parsed.value.asRecord();
        else
            log("stored data is unreadable; starting empty");
    }
    ~WebStore() override { (void)write(false, false); }

    const String& name() const override { return name_; }
    const String& location() const override { return location_; }
    RecordRef data() override { return data_; }

    void flush() override {
        std::string err = write(true, true);
        if (err.empty()) return;  // the notice comes at the transaction's end
        log("flush failed: " + err);
        postFlushNotice(clock_, weak_from_this(), false);
    }

    void clear() override {
        data_->clear();
        std::string err = start(std::nullopt, false);
        if (err.empty())
            unread_ = false;  // erased: nothing unknown is left to keep
        else
            log("clear failed: " + err);
    }

    // Starts one transaction of the record when it differs from what is stored or being stored (always
    // when forced); "" when it is under way or not needed, else why it cannot be.
    std::string write(bool force, bool flush) {
        std::string text = stringifyUtf8(Value(data_));
        if (text.empty()) return "the data cannot be stored: Converting circular structure to JSON";
        if (unread_) return "what was stored could not be read when the store was opened; it is kept";
        if (!force && (sent_ ? *sent_ == text : data_->empty())) return "";
        return start(std::move(text), flush);
    }

    void ended(const Write& w, bool ok, const std::string& error) {
        --underWay_;
        if (ok) {
            stored_ = w.text;
        } else {
            log((w.flush ? "flush failed: " : "not written: ") + error);
            // Nothing of it was stored; a later write sends the record again.
            if (underWay_ == 0) sent_ = stored_;
        }
        if (w.flush) postFlushNotice(clock_, weak_from_this(), ok);
    }

private:
    std::string start(std::optional<std::string> text, bool flush) {
        const int id = g_nextWrite++;
        emscripten::val value = text ? emscripten::val(*text) : emscripten::val::null();
        std::string err = host().call<std::string>("storeWrite", id, key(), value);
        if (!err.empty()) return err;
        ++underWay_;
        sent_ = text;
        // Empty while the store is being destroyed: its last write still ends, unheard.
        writes()[id] = Write{weak_from_this(), label(), std::move(text), flush};
        return "";
    }

    std::string key() const { return "pelmo:" + toUtf8(location_) + ":" + toUtf8(name_); }
    std::string label() const { return "\"" + toUtf8(name_) + "\" at \"" + toUtf8(location_) + "\""; }
    void log(const std::string& what) const { logStore(label(), what); }

    Clock& clock_;
    String name_, location_;
    RecordRef data_;
    std::optional<std::string> stored_;  // what the last finished transaction left
    std::optional<std::string> sent_;    // what is stored once the transactions under way end
    int underWay_ = 0;
    bool unread_ = false;
};

}  // namespace

std::shared_ptr<LocalStore> WebStores::open(const String& name, const String& location) {
    return open_.open(name, location, [&] { return std::make_shared<WebStore>(clock_, name, location); });
}

void WebStores::writeAll() {
    open_.forEach<WebStore>([](const String& name, const String&, WebStore& store) {
        std::string err = store.write(false, false);
        if (!err.empty())
            platform().debugLog("local store \"" + toUtf8(name) + "\": not written at close: " + err);
    });
}

void WebStores::written(int id, bool ok, const std::string& error) {
    auto it = writes().find(id);
    if (it == writes().end()) return;
    Write w = std::move(it->second);
    writes().erase(it);
    if (auto store = w.store.lock())
        store->ended(w, ok, error);
    else if (!ok)
        logStore(w.label, "not written: " + error);
}

}  // namespace rt::web
