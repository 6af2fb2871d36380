/*
 * Builds, reads, converts, copies and destroys the dynamic values behind Value, List and Record.
 * Strings, lists and records sit in shared nodes, so copying a Value shares its node, and
 * conversions switch on the type to pick the right alternative. The destructors of List and Record
 * both go through release(), which keeps its state per thread and turns deep nesting into a loop.
 * deepCopy() likewise walks the graph with a work list instead of recursing.
 */
#include "runtime/value/value.h"

#include <cmath>
#include <unordered_map>

#include "runtime/value/node_pool.h"
#include "runtime/value/value_detail.h"

namespace rt {

namespace {

// Members are released in place (recursively) down to kInPlaceDepth levels, which is all that real data
// has and costs nothing extra. Below that, lists and records that lose their last owner are queued on the
// release list of the level above instead of being destroyed in place: nesting of any depth becomes a loop
// and cannot exhaust the stack. Only plain values are thread-local, so releases during static destruction
// are safe too.
constexpr int kInPlaceDepth = 48;
thread_local int t_depth = 0;
// Non-null only while the loop in release() runs, and then points at that call's local vector.
thread_local std::vector<Value>* t_pending = nullptr;

// Only a last owner is worth queueing: dropping a shared list or record merely lowers its count
// and runs no destructor. The move leaves the member undefined, so its container can then destroy
// it without descending.
void queueIfLast(Value& v, std::vector<Value>& pending) {
    if ((v.isList() && v.listRef().use_count() == 1) || (v.isRecord() && v.recordRef().use_count() == 1))
        pending.push_back(std::move(v));
}

// For 100 lists nested in one another, the first 48 clear in place. The 49th finds t_depth at 48,
// queues the 50th and starts the loop; destroying the 50th re-enters here, queues the 51st and
// returns, and so on, so the stack grows no further.
template <class Range, class Get>
void release(Range& members, Get value) {
    if (t_depth < kInPlaceDepth) {
        ++t_depth;
        members.clear();
        --t_depth;
        return;
    }
    // A loop further up the stack is already draining, so members join its queue. Those not queued
    // go when the container itself is destroyed.
    if (t_pending) {
        for (auto& m : members) queueIfLast(value(m), *t_pending);
        return;
    }
    std::vector<Value> pending;
    for (auto& m : members) queueIfLast(value(m), pending);
    if (pending.empty()) return;
    t_pending = &pending;
    while (!pending.empty()) {
        // Moved out before the pop because its destructor may push onto this same vector, which
        // can reallocate.
        Value last = std::move(pending.back());
        pending.pop_back();
        // `last` dies here; its own members land on `pending`.
    }
    t_pending = nullptr;
}

}  // namespace

List::~List() {
    release(*this, [](Value& v) -> Value& { return v; });
}

Record::~Record() {
    release(entries_, [](Entry& e) -> Value& { return e.second; });
}

Value::Value(String s) : v_(std::in_place_index<4>, detail::makeNode<const String>(std::move(s))) {}
Value::Value(StringView s) : v_(std::in_place_index<4>, detail::makeNode<const String>(s)) {}
Value::Value(const char16_t* s) : Value(s ? String(s) : String()) {}
Value::Value(const char* utf8) : Value(fromUtf8(utf8 ? std::string_view(utf8) : std::string_view())) {}
Value::Value(std::string_view utf8) : Value(fromUtf8(utf8)) {}
Value::Value(const std::string& utf8) : Value(fromUtf8(utf8)) {}
// A null reference is stored as null, so a Value of type List has a list behind it and asList()
// can dereference without a further check.
Value::Value(ListRef l) {
    if (l)
        v_.emplace<5>(std::move(l));
    else
        v_.emplace<1>(nullptr);
}
Value::Value(RecordRef r) {
    if (r)
        v_.emplace<6>(std::move(r));
    else
        v_.emplace<1>(nullptr);
}

Value Value::list(std::initializer_list<Value> items) { return Value(detail::makeNode<List>(items)); }

Value Value::record(std::initializer_list<std::pair<String, Value>> fields) {
    return Value(detail::makeNode<Record>(fields));
}

void Value::wrongType(const char* wanted) const {
    // Indexed by Type, so the order must match the enum.
    static const char* const names[] = {"undefined", "null", "boolean", "number", "string", "list", "record"};
    throw TypeError(std::string("expected a ") + wanted + ", got " + names[static_cast<int>(type())]);
}

Value Value::get(StringView key) const {
    if (isRecord()) return v_.get<6>()->get(key);
    if (isList()) {
        const List& l = *v_.get<5>();
        std::uint32_t i;
        // A canonical index past the end gives undefined: "2" on a list of two.
        if (isArrayIndex(key, &i)) return i < l.size() ? l[i] : Value();
        if (key == u"length") return Value(static_cast<double>(l.size()));
    }
    return {};
}

Value Value::at(std::size_t index) const {
    if (isList()) {
        const List& l = *v_.get<5>();
        return index < l.size() ? l[index] : Value();
    }
    if (isRecord()) return v_.get<6>()->get(numberToString(static_cast<double>(index)));
    return {};
}

bool Value::toBoolean() const {
    switch (type()) {
        case Type::Undefined:
        case Type::Null:
            return false;
        case Type::Boolean:
            return v_.get<2>();
        case Type::Number: {
            const double d = v_.get<3>();
            // The comparison with 0 also catches -0.
            return !(d == 0 || std::isnan(d));
        }
        case Type::String:
            return !v_.get<4>()->empty();
        // Lists and records are true even when empty.
        default:
            return true;
    }
}

double Value::toNumber() const {
    switch (type()) {
        case Type::Undefined:
            return std::nan("");
        case Type::Null:
            return 0;
        case Type::Boolean:
            return v_.get<2>() ? 1 : 0;
        case Type::Number:
            return v_.get<3>();
        case Type::String:
            return stringToNumber(*v_.get<4>());
        case Type::List:
            return stringToNumber(detail::joinList(*v_.get<5>()));
        default:
            return std::nan("");  // "[object Object]"
    }
}

std::int32_t Value::toInt32() const { return rt::toInt32(toNumber()); }

std::uint32_t Value::toUint32() const { return rt::toUint32(toNumber()); }

String Value::toString() const {
    switch (type()) {
        case Type::Undefined:
            return u"undefined";
        case Type::Null:
            return u"null";
        case Type::Boolean:
            return v_.get<2>() ? u"true" : u"false";
        case Type::Number:
            return numberToString(v_.get<3>());
        case Type::String:
            return *v_.get<4>();
        case Type::List:
            return detail::joinList(*v_.get<5>());
        default:
            return u"[object Object]";
    }
}

std::string Value::toUtf8() const {
    // Numbers and strings take shortcuts that avoid building an intermediate UTF-16 text.
    if (isNumber()) return numberToUtf8(v_.get<3>());
    if (isString()) return rt::toUtf8(*v_.get<4>());
    return rt::toUtf8(toString());
}

const char* Value::typeOf() const {
    switch (type()) {
        case Type::Undefined:
            return "undefined";
        case Type::Boolean:
            return "boolean";
        case Type::Number:
            return "number";
        case Type::String:
            return "string";
        // Null lands here too, together with lists and records.
        default:
            return "object";
    }
}

Value deepCopy(const Value& v) {
    if (!v.isObject()) return v;
    // The work list grows with the graph's breadth, not its depth.
    std::unordered_map<const void*, Value> copies;
    std::vector<std::pair<Value, Value>> pending;  // original, its still empty copy
    auto copyOf = [&](const Value& x) -> Value {
        if (!x.isObject()) return x;
        // The empty copy is registered before its members are visited, which is what ends cycles.
        // For a list a holding only itself, the copy c is registered and queued; filling it looks
        // up a, finds c and appends c, and nothing more is queued.
        auto [it, isNew] = copies.try_emplace(x.identity());
        if (isNew) {
            it->second = x.isList() ? Value(detail::makeNode<List>()) : Value(detail::makeNode<Record>());
            pending.emplace_back(x, it->second);
        }
        return it->second;
    };
    Value root = copyOf(v);
    while (!pending.empty()) {
        // Taken off the list first, since copyOf() may grow it while this pair is being filled.
        // Filling through `to` is seen by every holder of the copy, as they share one node.
        auto [from, to] = std::move(pending.back());
        pending.pop_back();
        if (from.isList()) {
            List& dst = to.asList();
            dst.reserve(from.asList().size());
            for (const Value& e : from.asList()) dst.push_back(copyOf(e));
        } else {
            Record& dst = to.asRecord();
            dst.reserve(from.asRecord().size());
            for (const auto& [key, x] : from.asRecord().entriesToRead()) dst.put(key, copyOf(x));
        }
    }
    return root;
}

}  // namespace rt
