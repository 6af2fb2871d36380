// IsStrictlyEqual, IsLooselyEqual and SameValue over the runtime's value types.
#include <cmath>

#include "runtime/value/value.h"
#include "runtime/value/value_detail.h"

namespace rt {

namespace {

using T = Value::Type;

// ToPrimitive of an object with no hint: a list joins, a record is "[object Object]".
Value toPrimitive(const Value& v) {
    if (v.isList()) return Value(detail::joinList(v.asList()));
    if (v.isRecord()) return Value(String(u"[object Object]"));
    return v;
}

}  // namespace

bool strictEquals(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case T::Undefined:
        case T::Null:
            return true;
        case T::Boolean:
            return a.asBool() == b.asBool();
        case T::Number:
            return a.asNumber() == b.asNumber();  // NaN != NaN, +0 == -0
        case T::String:
            return a.asString() == b.asString();
        default:
            return a.identity() == b.identity();
    }
}

bool sameValue(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        const double x = a.asNumber(), y = b.asNumber();
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        return x == y && std::signbit(x) == std::signbit(y);
    }
    return strictEquals(a, b);
}

bool looseEquals(const Value& a, const Value& b) {
    // Lists and records are both of type Object here: two objects compare by identity.
    if (a.type() == b.type() || (a.isObject() && b.isObject())) return strictEquals(a, b);
    if (a.isNullish() && b.isNullish()) return true;
    if (a.isNumber() && b.isString()) return a.asNumber() == stringToNumber(b.asString());
    if (a.isString() && b.isNumber()) return stringToNumber(a.asString()) == b.asNumber();
    if (a.isBool()) return looseEquals(Value(a.asBool() ? 1.0 : 0.0), b);
    if (b.isBool()) return looseEquals(a, Value(b.asBool() ? 1.0 : 0.0));
    if (a.isObject() && (b.isString() || b.isNumber())) return looseEquals(toPrimitive(a), b);
    if (b.isObject() && (a.isString() || a.isNumber())) return looseEquals(a, toPrimitive(b));
    return false;
}

}  // namespace rt
