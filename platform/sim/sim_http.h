// Recording HTTP: requests wait until the test answers them. An answer whose body (as UTF-8) is longer
// than the request's maxBodyBytes arrives as the IOError the devices give, with their log line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::sim {

class SimHttp : public Http {
public:
    using Log = std::function<void(std::string_view)>;
    explicit SimHttp(Clock& clock, Log log = nullptr) : clock_(clock), log_(std::move(log)) {}
    HttpId send(const HttpRequest& req, std::function<void(const HttpResult&)> done) override;
    void cancel(HttpId id) override;

    // ---- test side ----
    struct Request {
        HttpId id;
        HttpRequest request;
        enum class State { Pending, Answered, Cancelled } state = State::Pending;
    };
    const std::vector<Request>& requests() const { return requests_; }
    std::vector<HttpId> pending() const;
    const Request* find(HttpId id) const;
    const Request* last() const { return requests_.empty() ? nullptr : &requests_.back(); }

    // Answer a pending request now (its callback runs through the uncaught-error funnel). False when the
    // request is unknown, already answered or cancelled.
    bool complete(HttpId id, const String& body, int status = 200);
    bool ioError(HttpId id, std::string text = "Error #2032: Stream Error.", int status = 0);
    bool securityError(HttpId id, std::string text = "Error #2048: Security sandbox violation.");
    bool answer(HttpId id, const HttpResult& result);

    // The table of answers: a request for `url` takes the first answer queued for it and gets it on the
    // loop (never inside send()); a request with none waits for the test as above.
    void respond(const String& url, HttpResult result);
    void respondBody(const String& url, const String& body, int status = 200);
    void respondIOError(const String& url, std::string text = "Error #2032: Stream Error.");
    void clearTable() { table_.clear(); }
    // Forgets every request made so far (a request answered later is then unknown, as a cancelled one).
    void clearRequests() {
        requests_.clear();
        slots_.clear();
    }

private:
    struct Slot {
        std::function<void(const HttpResult&)> done;
    };
    Clock& clock_;
    Log log_;
    std::vector<std::pair<String, HttpResult>> table_;
    std::vector<Request> requests_;
    std::vector<Slot> slots_;  // parallel to requests_
    HttpId nextId_ = 1;
};

}  // namespace rt::sim
