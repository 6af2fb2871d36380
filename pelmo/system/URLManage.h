// Address operations: parameters of the hosting page's address, the registration address, opening a page
// in the system browser and a form request with one retry.
#pragma once

#include <functional>

#include "runtime/value/value.h"

namespace pelmo {

class URLManage {
public:
    // The page's "type" parameter is exactly "Register".
    static bool isRegister();
    // The value after the first occurrence of key anywhere in the page's address, up to the next "&"; "".
    static rt::String getValue(const rt::String& key);
    static rt::String getRegisterURL();
    // Opens the address in the named browser window outside the application; the address is also logged.
    static void openWebPage(const rt::String& url, const rt::String& window = u"_blank");
    // A request (method "POST" when empty) with the record's keys as form variables; an input/output
    // error is retried once at once; success gets the body, failure runs after the second error.
    static void getData(const rt::String& url, const rt::Value& params, const rt::String& method = {},
                        std::function<void(const rt::String&)> success = nullptr,
                        std::function<void()> failure = nullptr);

    // The lookup on a given address (the page's address for getValue).
    static rt::String valueIn(const rt::String& address, const rt::String& key);
};

}  // namespace pelmo
