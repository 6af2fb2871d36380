// Trace lines for developers, switched by GameConfig::isTrace. Users never see them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/value/value.h"

namespace pelmo {

class TraceUtil {
public:
    // Writes the values' texts, joined without separators, as one line to the platform's debug log.
    // Null and undefined read as "null".
    template <class... Ts>
    static void traces(const Ts&... values) {
        if (!enabled()) return;
        const rt::Value items[] = {toValue(values)..., rt::Value()};  // trailing slot: no zero-size array
        tracesList(items, sizeof...(Ts));
    }
    static void tracesList(const rt::Value* values, std::size_t count);
    static void tracesList(const rt::List& values) { tracesList(values.data(), values.size()); }

    // To the remote trace viewer, when the platform has one: a text as a line, anything else as a dump
    // 64 levels deep with severity `level`.
    static void tracesWeb(std::int32_t level, const rt::Value& obj);
    static void clearDebug();

private:
    static bool enabled();
    template <class T>
    static rt::Value toValue(const T& v) {
        return rt::Value(v);
    }
    // Text slots that may be null (LoginVO, ClientConfig).
    static rt::Value toValue(const std::optional<rt::String>& v) {
        return v ? rt::Value(*v) : rt::Value::null();
    }
};

}  // namespace pelmo
