/*
 * Routes reads and writes of a key-value store to the root record of the disk-backed store or,
 * once clearAll has run, to a record held in memory. initWithUser selects a nested record as the
 * current user's, and until then the user methods write nothing and read null. A user write
 * outside clean mode arms a delayed flush, while the save methods flush at once. The file-local
 * wiring remembers the listeners and the timer together with the platform and store they belong
 * to, so that reset can detach them.
 */
#include "pelmo/managers/LocalStoreManager.h"

#include <exception>

#include "pelmo/lib/util/Holders.h"

namespace pelmo {

std::shared_ptr<rt::LocalStore> LocalStoreManager::store_;
std::optional<rt::String> LocalStoreManager::userName_;
rt::RecordRef LocalStoreManager::user_;
bool LocalStoreManager::isClean_ = false;
rt::RecordRef LocalStoreManager::cleanObject_ = std::make_shared<rt::Record>();

namespace {

// Subscriptions and the pending flush, tied to the platform and store they were made on.
struct Wiring {
    rt::Platform* platform = nullptr;
    rt::Listener onDeactivate;
    rt::Listener onStatus;
    rt::LocalStore* statusOf = nullptr;
    rt::TimerId quietTimer = 0;
    double burstStart = -1;  // getTimer() of the first unflushed page write, -1 when none
};
Wiring wiring;

void log(const std::string& line) { rt::platform().debugLog(line); }

void cancelPendingFlush() {
    // A timer id means something only to the clock that gave it. When another platform has been
    // installed since, the id is just forgotten, as clearing it there could hit a foreign timer.
    if (wiring.quietTimer && rt::Platform::installed() && &rt::platform() == wiring.platform)
        rt::platform().clock().clearTimer(wiring.quietTimer);
    wiring.quietTimer = 0;
    wiring.burstStart = -1;
}

}  // namespace

rt::LocalStore& LocalStoreManager::store() {
    if (!store_) {
        store_ = rt::platform().stores().open(Name, localPath);
        wiring.platform = &rt::platform();
        wiring.onDeactivate = rt::listener([](rt::Event&) {
            if (!isClean_ && store_) flushData();
        });
        rt::platform().app().addEventListener(rt::Event::DEACTIVATE, wiring.onDeactivate);
    }
    return *store_;
}

rt::Record& LocalStoreManager::root() { return isClean_ ? *cleanObject_ : *store().data(); }

void LocalStoreManager::initWithUser(const rt::String& name) {
    userName_ = name;
    rt::LocalStore& s = store();
    // clearUserData and clearAll come through here again, so the status listener is added once per
    // opened store.
    if (wiring.statusOf != &s) {
        wiring.onStatus = rt::listenerFor<rt::StatusEvent>([](rt::StatusEvent& e) {
            log("LocalStoreManager: " + rt::toUtf8(e.code) + " " + rt::toUtf8(e.level));
        });
        s.addEventListener(rt::StatusEvent::NET_STATUS, wiring.onStatus);
        wiring.statusOf = &s;
    }
    rt::Value current = getValue(name);
    // A truthy value that is no record cannot hold the user's keys; the record starts empty.
    if (!current.toBoolean() || !current.isRecord()) {
        if (current.toBoolean())
            log("LocalStoreManager: \"" + rt::toUtf8(name) + "\" held " + current.typeOf() +
                ", not a record; starting an empty one");
        setValue(name, rt::Value(std::make_shared<rt::Record>()));
    }
    // Reading the record back makes user_ share the one held by the root, so later writes through
    // user_ need no setValue.
    user_ = getValue(name).recordRef();
}

rt::Value LocalStoreManager::getValue(const rt::String& key) { return root().get(key); }

void LocalStoreManager::setValue(const rt::String& key, const rt::Value& value, bool mustSet) {
    root().set(key, value);
    // In clean mode root() is the memory record, so a mustSet write has to go to the real store
    // separately.
    if (isClean_ && mustSet) store().data()->set(key, value);
}

void LocalStoreManager::saveValue(const rt::String& key, const rt::Value& value, bool mustSet) {
    setValue(key, value, mustSet);
    // Without mustSet a clean-mode write has not touched the store, so there is nothing to flush.
    if (isClean_ && !mustSet) return;
    flushData();
}

rt::Value LocalStoreManager::getMyValue(const rt::String& key) {
    if (!user_) return rt::Value::null();
    return user_->get(key);
}

void LocalStoreManager::setMyValue(const rt::String& key, const rt::Value& value, bool mustSet) {
    if (!user_) return;
    user_->set(key, value);
    // In clean mode user_ belongs to the memory record. The stored user record is looked up by
    // name and made if absent; userName_ is set whenever user_ is, because initWithUser assigns it
    // first.
    if (isClean_ && mustSet) {
        rt::Record& stored = *store().data();
        rt::Value record = stored.get(*userName_);
        if (!record.toBoolean() || !record.isRecord()) {
            record = rt::Value(std::make_shared<rt::Record>());
            stored.set(*userName_, record);
        }
        record.asRecord().set(key, value);
    }
    pageWrote();
}

void LocalStoreManager::saveMyValue(const rt::String& key, const rt::Value& value, bool mustSet) {
    if (!user_) return;
    setMyValue(key, value, mustSet);
    // This also cancels the delayed flush that setMyValue may have just armed.
    flushData();
}

void LocalStoreManager::deleteObject(const rt::String& key) {
    rt::Record& r = root();
    // Outside clean mode a key with a falsy value is left in place.
    if (isClean_ || r.get(key).toBoolean()) r.remove(key);
}

void LocalStoreManager::deleteMyObject(const rt::String& key) {
    if (!user_) return;
    if (user_->get(key).toBoolean()) {
        user_->remove(key);
        pageWrote();
    }
}

void LocalStoreManager::clearUserData() {
    if (!user_) return;
    // The keys stay and hold null; the record itself is not replaced.
    for (const auto& k : user_->keys()) user_->set(k, rt::Value::null());
    initWithUser(*userName_);
}

void LocalStoreManager::clearAll() {
    cancelPendingFlush();
    store().clear();
    // The switch must precede initWithUser, which then makes the user's record in memory and moves
    // user_ off the old one.
    isClean_ = true;
    if (userName_) initWithUser(*userName_);
}

void LocalStoreManager::flushData() {
    if (!store_) return;
    cancelPendingFlush();
    try {
        store_->flush();
    } catch (const std::exception& e) {
        // A failed flush is only logged, so callers are not told of it.
        log(std::string("LocalStoreManager: flush failed: ") + e.what());
    }
}

void LocalStoreManager::pageWrote() {
    if (isClean_) return;
    flushSoon();
}

void LocalStoreManager::flushSoon() {
    auto& clock = rt::platform().clock();
    double now = double(clock.getTimer());
    if (wiring.burstStart < 0) wiring.burstStart = now;
    if (wiring.quietTimer) clock.clearTimer(wiring.quietTimer);
    // With writes at 0 and 9500 ms in one unbroken burst, the first waits min(1000, 10000) = 1000
    // ms and the last min(1000, 0 + 10000 - 9500) = 500 ms, so the flush comes at 10000 ms. The
    // max below covers a write that comes after the limit.
    double wait = std::min(kFlushQuietMs, wiring.burstStart + kFlushMaxDelayMs - now);
    wiring.quietTimer = clock.setTimeout(std::max(0.0, wait), [] {
        wiring.quietTimer = 0;
        wiring.burstStart = -1;
        if (!isClean_) flushData();
    });
}

void LocalStoreManager::reset() {
    cancelPendingFlush();
    // The listeners must come off before wiring and store_ are dropped, since both are needed to
    // remove them.
    if (rt::Platform::installed() && &rt::platform() == wiring.platform && wiring.onDeactivate)
        rt::platform().app().removeEventListener(rt::Event::DEACTIVATE, wiring.onDeactivate);
    if (store_ && wiring.onStatus) store_->removeEventListener(rt::StatusEvent::NET_STATUS, wiring.onStatus);
    wiring = Wiring{};
    store_.reset();
    userName_.reset();
    user_.reset();
    isClean_ = false;
    cleanObject_ = std::make_shared<rt::Record>();
}
PELMO_SERVICE_RESET(LocalStoreManager::reset);

}  // namespace pelmo
