// Pelmo's persistent key-value store: one platform local store with a selected user record, and a
// memory-only clean mode once clearAll() has run.
//
// Beyond the explicit flushes, the page's own writes (setMyValue, deleteMyObject) reach the disk on their
// own: one flush kFlushQuietMs after the last write of a burst (at the latest kFlushMaxDelayMs after its
// first), and a flush whenever the application goes to the background, since a phone may kill a
// background process without warning. Clean mode keeps everything in memory as before.
#pragma once

#include <memory>

#include "runtime/platform/platform.h"

namespace pelmo {

class LocalStoreManager {
public:
    static constexpr const char16_t* Name = u"qqClientGame_Main";
    static constexpr const char16_t* localPath = u"/";
    static constexpr double kFlushQuietMs = 1000;
    static constexpr double kFlushMaxDelayMs = 10000;

    static void initWithUser(const rt::String& name);
    static rt::Value getValue(const rt::String& key);
    static void setValue(const rt::String& key, const rt::Value& value, bool mustSet = false);
    static void saveValue(const rt::String& key, const rt::Value& value, bool mustSet = false);
    static rt::Value getMyValue(const rt::String& key);
    static void setMyValue(const rt::String& key, const rt::Value& value, bool mustSet = false);
    static void saveMyValue(const rt::String& key, const rt::Value& value, bool mustSet = false);
    static void deleteObject(const rt::String& key);
    static void deleteMyObject(const rt::String& key);
    static void clearUserData();
    static void clearAll();
    static void flushData();

    // The state, readable by name (the selected record is the live map).
    static const std::optional<rt::String>& userName() { return userName_; }
    static const rt::RecordRef& user() { return user_; }
    static bool isClean() { return isClean_; }
    static const rt::RecordRef& cleanObject() { return cleanObject_; }

    // Back to the state at process start, store released (a new run; tests start with it).
    static void reset();

private:
    static rt::LocalStore& store();  // opened on first need
    static rt::Record& root();       // the store's root, or cleanObject in clean mode
    static void pageWrote();         // arms the quiet-period flush
    static void flushSoon();

    static std::shared_ptr<rt::LocalStore> store_;
    static std::optional<rt::String> userName_;
    static rt::RecordRef user_;
    static bool isClean_;
    static rt::RecordRef cleanObject_;
};

}  // namespace pelmo
