// The common device extension as the application sees it.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/value/value.h"

namespace pelmo {

// Abstract set of device requests, so callers need not know which adapter serves them: a general
// call by type name with an optional callback and parameter, plus vibration, a dialog answered
// with a bool, and tips.
class ICommonExtension {
public:
    using Callback = std::function<void(const rt::Value&)>;
    virtual ~ICommonExtension() = default;
    virtual void callFunction(const rt::String& type, Callback callBack = nullptr,
                              const rt::Value& param = rt::Value::null()) = 0;
    virtual void vibrate(std::int32_t seconds) = 0;
    virtual void backBtn(std::function<void(bool)> callBack, const rt::String& title,
                         const rt::String& message) = 0;
    virtual void showTips(const rt::String& message) = 0;
};

}  // namespace pelmo
