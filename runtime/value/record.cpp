// Record: own-property order (array-index keys ascending, then insertion order) over a flat vector,
// with a hash index once a record is large enough for linear search to matter.
#include <algorithm>
#include <functional>
#include <iterator>

#include "runtime/value/value.h"

namespace rt {

namespace {

// The 13th member is the one that brings in the hash index, and falling back to 12 drops it again,
// so an empty slots_ means "search linearly" and not "no members".
constexpr std::size_t kIndexFrom = 12;  // records up to this size are searched linearly
constexpr std::size_t kNpos = static_cast<std::size_t>(-1);

std::size_t hashKey(StringView key) { return std::hash<StringView>{}(key); }

// Canonical index keys order numerically by length first, then by text.
bool indexKeyLess(StringView a, StringView b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }

}  // namespace

Record::Record(std::initializer_list<std::pair<String, Value>> fields) {
    // Going through set() lets a repeated name keep its first place and take its last value, and
    // puts array-index keys in order.
    for (const auto& f : fields) set(f.first, f.second);
}

// Finds a key's position in entries_, or kNpos. With an index it starts at the key's hash and
// steps on, wrapping at the end, until it meets the key or an empty slot. That loop ends only
// because indexInsert and the rebuilds keep at least half the slots empty.
std::size_t Record::indexOf(StringView key) const {
    if (slots_.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const String& k = entries_[i].first;
            if (k.size() == key.size() && StringView(k) == key) return i;
        }
        return kNpos;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hashKey(key) & mask;; s = (s + 1) & mask) {
        const std::uint32_t slot = slots_[s];
        // A slot holds position + 1, so that 0 can mean empty: entry 0 is stored as 1.
        if (slot == 0) return kNpos;
        if (StringView(entries_[slot - 1].first) == key) return slot - 1;
    }
}

// Needed whenever positions shift, as slots store positions. Keys are not compared here, so they
// must already be distinct.
void Record::rebuildIndex() {
    slots_.clear();
    if (entries_.size() <= kIndexFrom) return;
    // The size stays a power of two so that "& mask" can stand in for a modulo. 13 entries need 52
    // slots and get 64; 33 need 132 and get 256.
    std::size_t cap = 64;
    while (cap < entries_.size() * 4) cap *= 2;
    slots_.assign(cap, 0);
    const std::size_t mask = cap - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::size_t s = hashKey(entries_[i].first) & mask;
        while (slots_[s] != 0) s = (s + 1) & mask;
        slots_[s] = static_cast<std::uint32_t>(i + 1);
    }
}

// Builds the index as rebuildIndex does, but checks for repeated keys on the way. On false, slots_
// is empty while entries_ still holds the duplicates, so the caller must sort them out before any
// lookup.
bool Record::indexDistinct() {
    const std::size_t n = entries_.size();
    if (n <= kIndexFrom) {
        slots_.clear();
        for (std::size_t i = 1; i < n; ++i) {
            const String& k = entries_[i].first;
            for (std::size_t j = 0; j < i; ++j)
                if (entries_[j].first.size() == k.size() && entries_[j].first == k) return false;
        }
        return true;
    }
    std::size_t cap = 64;
    while (cap < n * 4) cap *= 2;
    slots_.assign(cap, 0);
    const std::size_t mask = cap - 1;
    for (std::size_t i = 0; i < n; ++i) {
        const String& k = entries_[i].first;
        std::size_t s = hashKey(k) & mask;
        for (; slots_[s] != 0; s = (s + 1) & mask) {
            // Equal keys start at the same slot, so a duplicate is bound to turn up in this run of
            // filled slots.
            if (entries_[slots_[s] - 1].first == k) {
                slots_.clear();
                return false;
            }
        }
        slots_[s] = static_cast<std::uint32_t>(i + 1);
    }
    return true;
}

// Replaces all members by moving them out of [first, last), which must not lie in this record's
// own entries, since clear() destroys those first.
void Record::assign(Entry* first, Entry* last) {
    clear();
    entries_.reserve(static_cast<std::size_t>(last - first));
    bool plain = true;
    for (Entry* e = first; e != last && plain; ++e) {
        const String& k = e->first;
        // The first-character test spares most names the call to isArrayIndex. A single index key
        // rules out the bulk move, because it may have to go ahead of earlier names.
        plain = k.empty() || k[0] < u'0' || k[0] > u'9' || !isArrayIndex(k);
    }
    if (plain) {
        entries_.insert(entries_.end(), std::make_move_iterator(first), std::make_move_iterator(last));
        if (indexDistinct()) return;
        // Rare: a repeated key. Sort it out the ordinary way.
        Entries taken = std::move(entries_);
        clear();
        for (Entry& e : taken) put(std::move(e.first), std::move(e.second));
        return;
    }
    for (Entry* e = first; e != last; ++e) put(std::move(e->first), std::move(e->second));
}

// Expects the entry to be in entries_ already and no other entry to have moved. With 64 slots, the
// 33rd entry makes 66 > 64 and causes a rebuild at 256.
void Record::indexInsert(std::uint32_t pos) {
    if (slots_.empty() || entries_.size() * 2 > slots_.size()) {
        rebuildIndex();
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hashKey(entries_[pos].first) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = pos + 1;
}

bool Record::has(StringView key) const { return indexOf(key) != kNpos; }

Value Record::get(StringView key) const {
    const std::size_t i = indexOf(key);
    if (i == kNpos) return Value();
    if (watch_ && entries_[i].second.isObject()) [[unlikely]]
        watch_->reached(*this, key);
    return entries_[i].second;
}

Value* Record::find(StringView key) {
    const std::size_t i = indexOf(key);
    if (i == kNpos) return nullptr;
    // The caller can write through the pointer unseen, so the change is reported as it is handed
    // out. Adding or removing members can invalidate the pointer.
    if (watch_) [[unlikely]]
        watch_->changed(*this, key, false);
    return &entries_[i].second;
}

const Value* Record::find(StringView key) const {
    const std::size_t i = indexOf(key);
    if (i == kNpos) return nullptr;
    if (watch_ && entries_[i].second.isObject()) [[unlikely]]
        watch_->reached(*this, key);
    return &entries_[i].second;
}

void Record::set(StringView key, Value v) {
    const std::size_t found = indexOf(key);
    if (found != kNpos) {
        entries_[found].second = std::move(v);
        if (watch_) [[unlikely]]
            watch_->changed(*this, key, false);
        return;
    }
    insertNew(String(key), std::move(v));
    // The last argument is true only when a member was added; overwriting and removal pass false.
    if (watch_) [[unlikely]]
        watch_->changed(*this, key, true);
}

void Record::put(String key, Value v) {
    const std::size_t found = indexOf(key);
    if (found != kNpos) {
        entries_[found].second = std::move(v);
        if (watch_) [[unlikely]]
            watch_->changed(*this, key, false);
        return;
    }
    if (watch_) [[unlikely]] {
        // The key is moved into the entry below, so the watcher needs its own copy.
        String told = key;
        insertNew(std::move(key), std::move(v));
        watch_->changed(*this, told, true);
        return;
    }
    insertNew(std::move(key), std::move(v));
}

// The key must be absent. Index keys fill the first indexKeys_ entries in ascending order: adding
// "7" to "2", "10", "b" gives position 1, and "10" and "b" move up, which makes their stored
// positions stale.
void Record::insertNew(String key, Value v) {
    if (isArrayIndex(key)) {
        auto first = entries_.begin();
        auto last = first + static_cast<std::ptrdiff_t>(indexKeys_);
        auto at = std::upper_bound(first, last, key,
                                   [](StringView k, const Entry& e) { return indexKeyLess(k, e.first); });
        const bool atEnd = at == entries_.end();
        const auto pos = static_cast<std::uint32_t>(at - first);
        entries_.emplace(at, std::move(key), std::move(v));
        ++indexKeys_;
        if (atEnd)
            indexInsert(pos);  // nothing moved
        else if (entries_.size() > kIndexFrom)
            rebuildIndex();
        return;
    }
    entries_.emplace_back(std::move(key), std::move(v));
    if (!slots_.empty() || entries_.size() > kIndexFrom)
        indexInsert(static_cast<std::uint32_t>(entries_.size() - 1));
}

bool Record::remove(StringView key) {
    const std::size_t i = indexOf(key);
    if (i == kNpos) return false;
    // The key may be a view of the member's own key, which goes now.
    String told = watch_ ? String(key) : String();
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    // Must follow every removal from the index-key block, or insertNew would search past its end
    // into ordinary names.
    if (i < indexKeys_) --indexKeys_;
    if (!slots_.empty()) rebuildIndex();
    if (watch_) [[unlikely]]
        watch_->changed(*this, told, false);
    return true;
}

void Record::clear() {
    entries_.clear();
    indexKeys_ = 0;
    slots_.clear();
    if (watch_) [[unlikely]]
        watch_->changedAll(*this);
}

std::vector<String> Record::keys() const {
    std::vector<String> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

}  // namespace rt
