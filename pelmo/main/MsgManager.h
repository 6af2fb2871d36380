// The application's modal message box: an alert with one OK button, or a confirmation.
#pragma once

#include <functional>

#include "runtime/value/value.h"

namespace pelmo {

class MsgManager {
public:
    static MsgManager* show(const rt::String& msg, const rt::Value& prop = nullptr,
                            std::function<void()> finishFun = nullptr);
};

}  // namespace pelmo
