// The current login record. Each field is text or null (std::nullopt), null until a QQ login fills it.
#pragma once

#include <optional>

#include "runtime/value/value.h"

namespace pelmo {

class LoginVO {
public:
    std::optional<rt::String> userID;   // openid of the QQ login
    std::optional<rt::String> openKey;  // its access_token
    std::optional<rt::String> pf;
    std::optional<rt::String> pfkey;
    std::optional<rt::String> pay_token;

    // Assignment to a text field in the scripting runtime: null and undefined stay null, anything
    // else becomes its text form.
    static std::optional<rt::String> textOrNull(const rt::Value& v) {
        if (v.isNullish()) return std::nullopt;
        return v.toString();
    }
};

}  // namespace pelmo
