// The dynamic value of the system: what crosses the page bridge, lives in local stores and is handed
// to native extensions. Lists and records are held by reference, as in a scripting runtime: copying
// a Value copies the reference, and a record handed out is the live record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/value/node_pool.h"

namespace rt {

// Text is a sequence of UTF-16 code units; lengths, positions and comparisons count code units.
using String = std::u16string;
using StringView = std::u16string_view;

class Value;
class List;
class Record;
using ListRef = std::shared_ptr<List>;
using RecordRef = std::shared_ptr<Record>;

namespace detail {

// What a Value holds, by the index of its Type: nothing (undefined), null, a boolean, a number, or a
// shared text, list or record. A value moved from holds nothing, and the old content is let go only after
// the new one is in, because what is assigned may live inside it (a record's own member).
class ValueStorage {
    using Variant = std::variant<std::monostate, std::nullptr_t, bool, double, std::shared_ptr<const String>,
                                 ListRef, RecordRef>;

public:
    template <std::size_t I>
    using Alternative = std::variant_alternative_t<I, Variant>;

    ValueStorage() noexcept = default;
    template <std::size_t I, class... Args>
    explicit ValueStorage(std::in_place_index_t<I> at, Args&&... args)
        : v_(at, std::forward<Args>(args)...) {}
    ValueStorage(const ValueStorage& o) = default;
    ValueStorage(ValueStorage&& o) noexcept : v_(std::move(o.v_)) { o.v_.emplace<0>(); }
    ValueStorage& operator=(const ValueStorage& o) {
        if (this != &o) {
            ValueStorage copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    ValueStorage& operator=(ValueStorage&& o) noexcept {
        if (this != &o) {
            auto kept = takeShared();
            v_ = std::move(o.v_);
            o.v_.emplace<0>();
        }
        return *this;
    }

    std::size_t index() const { return v_.index(); }
    template <std::size_t I, class... Args>
    void emplace(Args&&... args) {
        auto kept = takeShared();
        v_.emplace<I>(std::forward<Args>(args)...);
    }
    // Unchecked: the caller has looked at index().
    template <std::size_t I>
    auto& get() {
        return *std::get_if<I>(&v_);
    }
    template <std::size_t I>
    const auto& get() const {
        return *std::get_if<I>(&v_);
    }
    template <std::size_t I>
    auto* getIf() {
        return std::get_if<I>(&v_);
    }
    template <std::size_t I>
    const auto* getIf() const {
        return std::get_if<I>(&v_);
    }

private:
    // The shared text, list or record held, moved out, so it outlives what replaces it.
    std::shared_ptr<const void> takeShared() noexcept {
        if (auto* s = std::get_if<4>(&v_)) return std::move(*s);
        if (auto* l = std::get_if<5>(&v_)) return std::move(*l);
        if (auto* r = std::get_if<6>(&v_)) return std::move(*r);
        return nullptr;
    }

    Variant v_;
};

}  // namespace detail

class Value {
    using Storage = detail::ValueStorage;

public:
    enum class Type : std::uint8_t { Undefined, Null, Boolean, Number, String, List, Record };

    Value() = default;  // undefined
    Value(std::nullptr_t) : v_(std::in_place_index<1>, nullptr) {}
    Value(bool b) : v_(std::in_place_index<2>, b) {}
    Value(double d) : v_(std::in_place_index<3>, d) {}
    Value(int i) : Value(static_cast<double>(i)) {}
    Value(unsigned i) : Value(static_cast<double>(i)) {}
    Value(std::int64_t i) : Value(static_cast<double>(i)) {}
    Value(std::uint64_t i) : Value(static_cast<double>(i)) {}
    Value(String s);
    Value(StringView s);
    Value(const char16_t* s);
    Value(const char* utf8);         // UTF-8 literal, converted
    Value(std::string_view utf8);    // UTF-8, converted
    Value(const std::string& utf8);  // UTF-8, converted
    Value(ListRef l);                // a null reference gives null
    Value(RecordRef r);              // a null reference gives null
    template <class T>
    Value(const T*) = delete;  // no accidental pointer-to-bool

    static Value undefined() { return {}; }
    static Value null() { return nullptr; }
    static Value list(std::initializer_list<Value> items = {});
    static Value record(std::initializer_list<std::pair<String, Value>> fields = {});

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isUndefined() const { return type() == Type::Undefined; }
    bool isNull() const { return type() == Type::Null; }
    bool isNullish() const { return type() == Type::Undefined || type() == Type::Null; }
    bool isBool() const { return type() == Type::Boolean; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isList() const { return type() == Type::List; }
    bool isRecord() const { return type() == Type::Record; }
    bool isObject() const { return type() == Type::List || type() == Type::Record; }

    // Exact accessors: only valid for the matching type (checked; a mismatch throws rt::TypeError).
    // Use the to…() conversions for scripting semantics.
    // Inline: the JSON writer and the bridge call them for every member.
    bool asBool() const { return *checked<2>("boolean"); }
    double asNumber() const { return *checked<3>("number"); }
    const String& asString() const { return **checked<4>("string"); }
    List& asList() const { return **checked<5>("list"); }
    Record& asRecord() const { return **checked<6>("record"); }
    const ListRef& listRef() const { return *checked<5>("list"); }
    const RecordRef& recordRef() const { return *checked<6>("record"); }

    // Member access for records and lists; undefined when absent or not an object. A list answers its
    // canonical index keys ("0", "1", ...) and "length"; a record answers at(i) as get of i's text.
    Value get(StringView key) const;
    Value at(std::size_t index) const;

    // Identity of the list or record held (nullptr for other types): what === compares for objects.
    const void* identity() const {
        if (auto* l = v_.getIf<5>()) return l->get();
        if (auto* r = v_.getIf<6>()) return r->get();
        return nullptr;
    }

    // ECMAScript conversions (ECMA-262 ToBoolean, ToNumber, ToInt32, ToUint32, ToString).
    bool toBoolean() const;  // truthiness: undefined, null, false, ±0, NaN and "" are false
    double toNumber() const;
    std::int32_t toInt32() const;
    std::uint32_t toUint32() const;
    String toString() const;
    std::string toUtf8() const;  // toString() as UTF-8 (lone surrogates become U+FFFD)

    // Name of the type as typeof would give it ("undefined", "object", "boolean", "number", "string").
    const char* typeOf() const;

private:
    [[noreturn]] void wrongType(const char* wanted) const;
    template <std::size_t I>
    const Storage::Alternative<I>* checked(const char* wanted) const {
        const auto* p = v_.getIf<I>();
        if (!p) [[unlikely]]
            wrongType(wanted);
        return p;
    }

    Storage v_;
};

// Lists and records release their members without recursion, so that a deeply nested value (a parsed
// "[[[[...]]]]") can be dropped without exhausting the stack.
class List : public std::vector<Value, detail::NodeAllocator<Value>> {
public:
    using std::vector<Value, detail::NodeAllocator<Value>>::vector;
    List() = default;
    List(const List&) = default;
    List(List&&) noexcept = default;
    List& operator=(const List&) = default;
    List& operator=(List&&) noexcept = default;
    ~List();
};

// Told of what happens to a record it watches (Record::setWatch), so that a keeper of records (a local
// store) follows their changes without comparing them. Each call comes after the change.
class RecordWatch {
public:
    // A member set (added: it was not there), or removed; or given out writable (find).
    virtual void changed(const Record& r, StringView key, bool added) = 0;
    virtual void changedAll(const Record& r) = 0;  // cleared, assigned, or moved from
    // A member's list or record given out, which may be changed through it.
    virtual void reached(const Record& r, StringView key) = 0;
    virtual void reachedAll(const Record& r) = 0;  // every member given out (iterated, copied)

protected:
    ~RecordWatch() = default;
};

// A record keeps the ECMAScript own-property order: array-index keys ascending, then the other keys in
// insertion order.
class Record {
public:
    Record() = default;
    Record(std::initializer_list<std::pair<String, Value>> fields);
    Record(const Record& o) : entries_(o.entries()), indexKeys_(o.indexKeys_), slots_(o.slots_) {}
    Record(Record&& o) noexcept
        : entries_(std::move(o.entries_)),
          indexKeys_(std::exchange(o.indexKeys_, 0)),
          slots_(std::move(o.slots_)) {
        if (o.watch_) o.watch_->changedAll(o);
    }
    Record& operator=(const Record& o) {
        if (this != &o) {
            Record copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    Record& operator=(Record&& o) noexcept {
        Record taken(std::move(o));  // leaves o empty, also when o is this record
        std::swap(entries_, taken.entries_);
        std::swap(indexKeys_, taken.indexKeys_);
        std::swap(slots_, taken.slots_);
        if (watch_) watch_->changedAll(*this);
        return *this;  // the previous members go with `taken`
    }
    ~Record();

    // The watch stays with this record: copies and records moved into start without one. Null: none.
    void setWatch(RecordWatch* w) { watch_ = w; }
    RecordWatch* watch() const { return watch_; }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool has(StringView key) const;
    Value get(StringView key) const;  // undefined when absent
    Value* find(StringView key);
    const Value* find(StringView key) const;
    void set(StringView key, Value v);  // an existing key keeps its place
    void put(String key, Value v);      // set(), taking over the key's storage
    void reserve(std::size_t n) { entries_.reserve(n); }
    bool remove(StringView key);
    void clear();

    using Entry = std::pair<String, Value>;
    // Replaces the members with [first, last), moved from, as clear() and put() of each in turn would
    // (a repeated key keeps its first place and takes its last value), without a lookup per member when
    // the keys are distinct: how a parsed object is filled.
    void assign(Entry* first, Entry* last);
    using Entries = std::vector<Entry, detail::NodeAllocator<Entry>>;
    const Entries& entries() const {
        if (watch_) [[unlikely]]
            watch_->reachedAll(*this);
        return entries_;
    }
    // The same for a reader that gives out none of the members (writing JSON, deep copies): the watch is
    // not told.
    const Entries& entriesToRead() const { return entries_; }
    std::vector<String> keys() const;
    auto begin() const { return entries().begin(); }
    auto end() const { return entries_.end(); }

private:
    std::size_t indexOf(StringView key) const;  // npos when absent
    void insertNew(String key, Value v);
    void rebuildIndex();
    bool indexDistinct();  // rebuildIndex() that gives false (and no index) on a repeated key
    void indexInsert(std::uint32_t pos);

    Entries entries_;
    std::size_t indexKeys_ = 0;         // entries_[0, indexKeys_) are the array-index keys
    std::vector<std::uint32_t> slots_;  // hash table of entry positions + 1 (0 = free); large records only
    RecordWatch* watch_ = nullptr;
};

// Errors the runtime raises. Their text form is "Name: message", as a scripting runtime shows an error.
class Error : public std::exception {
public:
    explicit Error(std::string message, std::string name = "Error")
        : name_(std::move(name)), message_(std::move(message)), text_(name_ + ": " + message_) {}
    const std::string& name() const { return name_; }
    const std::string& message() const { return message_; }
    const std::string& toString() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string name_, message_, text_;
};

// Raised by exact accessors on a wrong type, and by scripting operations that throw a TypeError.
class TypeError : public Error {
public:
    explicit TypeError(std::string message) : Error(std::move(message), "TypeError") {}
};

class RangeError : public Error {
public:
    explicit RangeError(std::string message) : Error(std::move(message), "RangeError") {}
};

// A deep copy of plain data, as serialising and reading back would make it: nested lists and records are
// copied, a list or record referenced twice is referenced twice in the copy, cycles are kept. Iterative,
// so deep nesting cannot exhaust the stack.
Value deepCopy(const Value& v);

// ECMAScript equalities (IsStrictlyEqual, IsLooselyEqual) and SameValue.
bool strictEquals(const Value& a, const Value& b);
bool looseEquals(const Value& a, const Value& b);
bool sameValue(const Value& a, const Value& b);

// The value of a hexadecimal digit, or -1 for any other character.
constexpr int hexDigitValue(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

// Percent escapes ("%41") decoded to the bytes they stand for; every other byte is kept. Lenient, as a
// browser reads a script address: a "%" that starts no valid escape stays as it is.
std::string percentDecoded(std::string_view text);
// The same for a path: nullopt for a "%" that starts no valid escape, or for an escaped NUL.
std::optional<std::string> percentDecodedStrict(std::string_view text);

// ASCII A-Z to a-z, every other unit unchanged: for schemes, charset names and other protocol words.
template <class Ch>
constexpr Ch asciiLower(Ch c) {
    return (c >= 'A' && c <= 'Z') ? Ch(c - 'A' + 'a') : c;
}
template <class S>
S asciiLowered(S s) {
    for (auto& c : s) c = asciiLower(c);
    return s;
}

// ECMAScript Number::toString(x) in base 10: the shortest text that reads back as x.
String numberToString(double x);
std::string numberToUtf8(double x);  // the same text as bytes
// ECMAScript StringToNumber (ToNumber applied to a text): whitespace trimmed, "" is 0, hex/octal/binary
// prefixes, "Infinity", otherwise NaN.
double stringToNumber(StringView s);
// ECMAScript ToInt32 and ToUint32 of a number (modulo 2^32; NaN and ±Infinity give 0).
std::int32_t toInt32(double x);
std::uint32_t toUint32(double x);
// Whether a key is a canonical array index ("0" to "4294967294", no leading zeros); sets *index if so.
bool isArrayIndex(StringView key, std::uint32_t* index = nullptr);

// UTF-8 <-> UTF-16. Decoding accepts encoded surrogates (so lone surrogates survive a round trip through
// our own bytes) and replaces malformed bytes with U+FFFD. Encoding writes lone surrogates as U+FFFD unless
// keepLoneSurrogates, which writes their 3-byte generalised form.
String fromUtf8(std::string_view bytes);
// Well-formed UTF-8 only (no encoded surrogates, no overlong or truncated forms): nullopt otherwise.
std::optional<String> fromUtf8Strict(std::string_view bytes);
// Whether the bytes are what fromUtf8Strict accepts, without decoding them.
bool isUtf8(std::string_view bytes);
std::string toUtf8(StringView text, bool keepLoneSurrogates = false);

}  // namespace rt
