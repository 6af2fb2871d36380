// What an operation that can fail gives back: its value, or the one-line reason it failed. Dropping one
// is a compile error (the type is [[nodiscard]] and our targets build with -Werror), so every failure is
// handled or passed on where it happens.
//
//   rt::Result<std::string> read(...) { ...; if (bad) return rt::failure("cannot read …"); return bytes; }
//   rt::Result<> write(...)          { ...; return {}; }           // success without a value
//   if (auto r = read(p); !r) log(r.error()); else use(*r);
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace rt {

// The failure side, which converts to a Result of any type.
struct Failure {
    std::string message;
};

inline Failure failure(std::string message) { return Failure{std::move(message)}; }

template <class T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure f) : v_(std::in_place_index<1>, std::move(f.message)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; asking it of a failure is a fault in the caller, reported with the failure's reason.
    T& value() & { return checked(); }
    const T& value() const& { return const_cast<Result*>(this)->checked(); }
    T&& value() && { return std::move(checked()); }
    T& operator*() & { return checked(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &checked(); }
    const T* operator->() const { return &value(); }
    T valueOr(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

    // The reason; "" on success.
    const std::string& error() const {
        static const std::string none;
        return ok() ? none : std::get<1>(v_);
    }

private:
    T& checked() {
        if (!ok())
            throw std::logic_error("the value of a failed operation was asked for: " + std::get<1>(v_));
        return std::get<0>(v_);
    }
    std::variant<T, std::string> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure f) : error_(std::move(f.message)), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

private:
    std::string error_;
    bool failed_ = false;
};

}  // namespace rt
