// HTTP requests of text documents over libsoup 3, answered on the main loop.
#pragma once

#include <libsoup/soup.h>

#include <unordered_map>

#include "platform/desktop/gobj.h"
#include "runtime/platform/platform.h"

namespace rt::desktop {

class SoupHttp : public Http {
public:
    SoupHttp(Clock& clock, std::string userAgent);
    ~SoupHttp() override;

    // http and https go to the network, file: addresses are read from disk (GET only); any other scheme is
    // a SecurityError, and so is a TLS connection the system's certificate store does not trust. A transport
    // failure, and an HTTP status of 400 or more, is an IOError that keeps the status and the body.
    HttpId send(const HttpRequest& req, std::function<void(const HttpResult&)> done) override;
    void cancel(HttpId id) override;  // no answer follows

    // "a=1&b=x%20y": url-encoded pairs in their order.
    static std::string encodeForm(const std::vector<std::pair<String, String>>& form);

private:
    struct Pending;
    void finish(HttpId id, HttpResult result);
    static void onSent(GObject* source, GAsyncResult* res, gpointer data);
    static void onFileRead(GObject* source, GAsyncResult* res, gpointer data);

    Clock& clock_;
    GRef<SoupSession> session_;
    HttpId next_ = 1;
    std::unordered_map<HttpId, std::unique_ptr<Pending>> pending_;
};

}  // namespace rt::desktop
