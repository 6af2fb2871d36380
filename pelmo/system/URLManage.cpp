/*
 * Reads values from the page's address, builds the registration address and sends form requests.
 * The page's address and host come from JavaScript, which in turn asks here for the registration
 * address.
 */
#include "pelmo/system/URLManage.h"

#include <memory>

#include "pelmo/system/JavaScript.h"
#include "runtime/platform/platform.h"

namespace pelmo {

rt::String URLManage::valueIn(const rt::String& address, const rt::String& key) {
    std::size_t p = address.find(key);
    if (p == rt::String::npos) return u"";
    // Skips the key and the one character after it. In "?type=Register&id=7" the key "type" is
    // found at 1, so the value starts at 1 + 4 + 1 = 6 and ends before the & at 14, giving
    // "Register".
    std::size_t start = p + key.size() + 1;
    // Nothing follows the key, as in an address ending in "type=".
    if (start >= address.size()) return u"";
    std::size_t end = address.find(u'&', start);
    return address.substr(start, end == rt::String::npos ? rt::String::npos : end - start);
}

rt::String URLManage::getValue(const rt::String& key) { return valueIn(JavaScript::getURL(), key); }

bool URLManage::isRegister() { return getValue(u"type") == u"Register"; }

rt::String URLManage::getRegisterURL() { return u"http://" + JavaScript::getDomain() + u"/?type=Register"; }

void URLManage::openWebPage(const rt::String& url, const rt::String& window) {
    rt::platform().debugLog("openWebPage: " + rt::toUtf8(url));
    rt::platform().openURL(url, window);
}

void URLManage::getData(const rt::String& url, const rt::Value& params, const rt::String& method,
                        std::function<void(const rt::String&)> success, std::function<void()> failure) {
    auto req = std::make_shared<rt::HttpRequest>();
    req->url = url;
    req->method = method.empty() ? rt::String(u"POST") : method;
    // Parameters that are not a record are left out, and the request goes with an empty form.
    if (params.isRecord())
        for (const auto& [k, v] : params.asRecord().entries()) req->form.emplace_back(k, v.toString());
    // The function holds a handle to itself, so it and the request outlive getData() while an
    // answer is pending.
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [req, success, failure, attempt](int n) {
        rt::platform().http().send(*req, [=](const rt::HttpResult& r) {
            if (r.outcome == rt::HttpResult::Outcome::Complete) {
                if (success) success(r.body);
            } else if (r.outcome == rt::HttpResult::Outcome::IOError) {
                // The first I/O error, with n at 1, sends the request once more; the second, with
                // n at 2, reports failure. An outcome that is neither complete nor an I/O error is
                // not retried and calls neither callback.
                if (n >= 2) {
                    if (failure) failure();
                } else {
                    (*attempt)(2);
                }
            }
            // A first I/O error is the one case left out, because the second attempt still needs
            // the function.
            if (r.outcome != rt::HttpResult::Outcome::IOError || n >= 2)
                *attempt = nullptr;  // ends the cycle
        });
    };
    (*attempt)(1);
}

}  // namespace pelmo
