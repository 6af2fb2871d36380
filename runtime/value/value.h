// The dynamic value of the system: what crosses the page bridge, lives in local stores and is handed
// to native extensions. Lists and records are held by reference, as in a scripting runtime: copying
// a Value copies the reference, and a record handed out is the live record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt {

// Text is a sequence of UTF-16 code units; lengths, positions and comparisons count code units.
using String = std::u16string;
using StringView = std::u16string_view;

class Value;
class List;
class Record;
using ListRef = std::shared_ptr<List>;
using RecordRef = std::shared_ptr<Record>;

class Value {
public:
    enum class Type : std::uint8_t { Undefined, Null, Boolean, Number, String, List, Record };

    Value() = default;  // undefined
    Value(std::nullptr_t) : type_(Type::Null) {}
    Value(bool b) : type_(Type::Boolean), bool_(b) {}
    Value(double d) : type_(Type::Number), num_(d) {}
    Value(int i) : type_(Type::Number), num_(i) {}
    Value(unsigned i) : type_(Type::Number), num_(i) {}
    Value(std::int64_t i) : type_(Type::Number), num_(static_cast<double>(i)) {}
    Value(std::uint64_t i) : type_(Type::Number), num_(static_cast<double>(i)) {}
    Value(String s);
    Value(StringView s);
    Value(const char16_t* s);
    Value(const char* utf8);         // UTF-8 literal, converted
    Value(std::string_view utf8);    // UTF-8, converted
    Value(const std::string& utf8);  // UTF-8, converted
    Value(ListRef l);
    Value(RecordRef r);
    template <class T> Value(const T*) = delete;  // no accidental pointer-to-bool

    static Value undefined() { return {}; }
    static Value null() { return nullptr; }
    static Value list(std::initializer_list<Value> items = {});
    static Value record(std::initializer_list<std::pair<String, Value>> fields = {});

    Type type() const { return type_; }
    bool isUndefined() const { return type_ == Type::Undefined; }
    bool isNull() const { return type_ == Type::Null; }
    bool isNullish() const { return type_ == Type::Undefined || type_ == Type::Null; }
    bool isBool() const { return type_ == Type::Boolean; }
    bool isNumber() const { return type_ == Type::Number; }
    bool isString() const { return type_ == Type::String; }
    bool isList() const { return type_ == Type::List; }
    bool isRecord() const { return type_ == Type::Record; }
    bool isObject() const { return type_ == Type::List || type_ == Type::Record; }

    // Exact accessors: only valid for the matching type (checked; a mismatch throws rt::TypeError). Use the to…() conversions for scripting semantics.
    bool asBool() const;
    double asNumber() const;
    const String& asString() const;
    List& asList() const;
    Record& asRecord() const;
    const ListRef& listRef() const;
    const RecordRef& recordRef() const;

    // Member access for records and lists; undefined when absent or not an object.
    Value get(StringView key) const;
    Value at(std::size_t index) const;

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
    Type type_ = Type::Undefined;
    bool bool_ = false;
    double num_ = 0;
    std::shared_ptr<const String> str_;
    ListRef list_;
    RecordRef record_;
};

class List : public std::vector<Value> {
public:
    using std::vector<Value>::vector;
};

// A record keeps the ECMAScript own-property order: array-index keys ascending, then the other keys in
// insertion order.
class Record {
public:
    Record() = default;
    Record(std::initializer_list<std::pair<String, Value>> fields);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool has(StringView key) const;
    Value get(StringView key) const;  // undefined when absent
    Value* find(StringView key);
    const Value* find(StringView key) const;
    void set(StringView key, Value v);
    bool remove(StringView key);
    void clear();

    using Entry = std::pair<String, Value>;
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<String> keys() const;
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::size_t indexOf(StringView key) const;  // npos when absent
    std::vector<Entry> entries_;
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

// ECMAScript equalities (IsStrictlyEqual, IsLooselyEqual) and SameValue.
bool strictEquals(const Value& a, const Value& b);
bool looseEquals(const Value& a, const Value& b);
bool sameValue(const Value& a, const Value& b);

// ECMAScript Number::toString(x) in base 10: the shortest text that reads back as x.
String numberToString(double x);
// ECMAScript StringToNumber (ToNumber applied to a text): whitespace trimmed, "" is 0, hex/octal/binary
// prefixes, "Infinity", otherwise NaN.
double stringToNumber(StringView s);

// UTF-8 <-> UTF-16. Decoding accepts encoded surrogates (so lone surrogates survive a round trip through
// our own bytes) and replaces malformed bytes with U+FFFD. Encoding writes lone surrogates as U+FFFD unless
// keepLoneSurrogates, which writes their 3-byte generalised form.
String fromUtf8(std::string_view bytes);
std::string toUtf8(StringView text, bool keepLoneSurrogates = false);

}  // namespace rt
