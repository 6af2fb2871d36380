/*
 * Keeps each store's record in memory and its JSON text in browser storage, reached through the
 * page's storeRead and storeWrite functions. Opening a store reads its item once; after that,
 * writes compare the record's new text with the last text known to be stored. A flush writes even
 * when nothing differs and then posts its outcome, while closing writes just the stores that
 * changed. A store whose item could not be read refuses to write until a clear succeeds.
 */
#include "platform/web/web_stores.h"

#include <optional>

#include "platform/web/js.h"
#include "runtime/value/json.h"

namespace rt::web {

namespace {

class WebStore : public LocalStore, public std::enable_shared_from_this<WebStore> {
public:
    WebStore(Clock& clock, String name, String location)
        : clock_(clock),
          name_(std::move(name)),
          location_(std::move(location)),
          data_(std::make_shared<Record>()) {
        // The reply is a pair: a success flag, then the stored text, null for no item, or the
        // error message when the flag is false.
        emscripten::val r = host().call<emscripten::val>("storeRead", key());
        if (!r[0].as<bool>()) {
            // What is stored is unknown: nothing is written over it in this run.
            unread_ = true;
            log("cannot be read (" + r[1].as<std::string>() + "); starting empty");
            return;
        }
        if (r[1].isNull()) return;
        stored_ = r[1].as<std::string>();
        auto parsed = parseJsonUtf8(*stored_);
        if (parsed.ok() && parsed.value.isRecord())
            *data_ = parsed.value.asRecord();
        else
            log("stored data is unreadable; starting empty");
    }
    // Saves unwritten changes when the last owner lets go; a failure here goes unreported, unlike
    // in writeAll().
    ~WebStore() override { write(false); }

    const String& name() const override { return name_; }
    const String& location() const override { return location_; }
    RecordRef data() override { return data_; }

    void flush() override {
        std::string err = write(true);
        if (!err.empty()) log("flush failed: " + err);
        // The notice gets a weak reference, so a pending one does not by itself hold the store
        // open.
        postFlushNotice(clock_, weak_from_this(), err.empty());
    }

    // Memory is emptied even if the browser refuses. In that case stored_ keeps the old text, so a
    // later write still sees a difference.
    void clear() override {
        data_->clear();
        std::string err = host().call<std::string>("storeWrite", key(), emscripten::val::null());
        if (err.empty()) {
            stored_.reset();
            unread_ = false;
        } else {
            log("clear failed: " + err);
        }
    }

    // One write of the record when it differs from the stored copy (always when forced); "" on success.
    std::string write(bool force) {
        std::string text = stringifyUtf8(Value(data_));
        // Even an empty record serializes to "{}", so an empty text can only mean failure.
        if (text.empty()) return "the data cannot be stored: Converting circular structure to JSON";
        if (unread_) return "what was stored could not be read when the store was opened; it is kept";
        // With nothing stored and an empty record, no item is created; with "{}" stored and an
        // empty record, the texts match and the write is skipped.
        if (!force && (stored_ ? *stored_ == text : data_->empty())) return "";
        std::string err = host().call<std::string>("storeWrite", key(), text);
        // Updated only after success, so a refused write still counts as a change next time.
        if (err.empty()) stored_ = std::move(text);
        return err;
    }

private:
    std::string key() const { return "pelmo:" + toUtf8(location_) + ":" + toUtf8(name_); }
    void log(const std::string& what) const {
        platform().debugLog("local store \"" + toUtf8(name_) + "\" at \"" + toUtf8(location_) +
                            "\": " + what);
    }

    Clock& clock_;
    String name_, location_;
    RecordRef data_;
    std::optional<std::string> stored_;
    bool unread_ = false;
};

}  // namespace

std::shared_ptr<LocalStore> WebStores::open(const String& name, const String& location) {
    return open_.open(name, location, [&] { return std::make_shared<WebStore>(clock_, name, location); });
}

void WebStores::writeAll() {
    open_.forEach<WebStore>([](const String& name, const String&, WebStore& store) {
        std::string err = store.write(false);
        if (!err.empty())
            platform().debugLog("local store \"" + toUtf8(name) + "\": not written at close: " + err);
    });
}

}  // namespace rt::web
