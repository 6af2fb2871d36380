// HTTP requests of text documents over libsoup 3, answered on the main loop.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <string_view>
#include <unordered_map>

#include "platform/desktop/gobj.h"
#include "runtime/platform/platform.h"

namespace rt::desktop {

class SoupHttp : public Http {
public:
    using Log = std::function<void(std::string_view)>;
    SoupHttp(Clock& clock, std::string userAgent, Log log = nullptr);
    ~SoupHttp() override;

    // http and https go to the network, file: addresses are read from disk (GET only); any other scheme is
    // a SecurityError, and so is a TLS connection the system's certificate store does not trust. A transport
    // failure, and an HTTP status of 400 or more, is an IOError that keeps the status and the body. The
    // body is read in pieces; one longer than the request's maxBodyBytes (a declared length included) is
    // not read further: the transfer is cancelled, logged and answered with an IOError.
    HttpId send(const HttpRequest& req, std::function<void(const HttpResult&)> done) override;
    void cancel(HttpId id) override;  // no answer follows

    // "a=1&b=x%20y": url-encoded pairs in their order.
    static std::string encodeForm(const std::vector<std::pair<String, String>>& form);

private:
    struct Pending;
    void finish(HttpId id, HttpResult result);
    void readNext(Pending& p);
    // False (and the request answered) when the body has gone past the limit.
    bool withinLimit(Pending& p, std::uint64_t size);
    void complete(Pending& p);
    static void onSent(GObject* source, GAsyncResult* res, gpointer data);
    static void onFileOpened(GObject* source, GAsyncResult* res, gpointer data);
    static void onRead(GObject* source, GAsyncResult* res, gpointer data);

    Clock& clock_;
    Log log_;
    GRef<SoupSession> session_;
    HttpId next_ = 1;
    std::unordered_map<HttpId, std::unique_ptr<Pending>> pending_;
};

}  // namespace rt::desktop
