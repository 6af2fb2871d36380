/*
 * Holds each request until an answer arrives, either directly from the test or from a table of
 * answers prepared by URL. Both ways end in answer(), which settles a request at most once and
 * runs its callback. requests_ and slots_ share indexes, so an entry added to or removed from one
 * needs the same change in the other.
 */
#include "platform/sim/sim_http.h"

namespace rt::sim {

HttpId SimHttp::send(const HttpRequest& req, std::function<void(const HttpResult&)> done) {
    HttpId id = nextId_++;
    requests_.push_back({id, req});
    slots_.push_back({std::move(done)});
    for (auto it = table_.begin(); it != table_.end(); ++it) {
        if (it->first != req.url) continue;
        // Posted rather than run here, so the caller has its id before the callback runs. The id
        // is captured, not an index: if the request is cancelled or forgotten first, answer() just
        // returns false.
        clock_.post([this, id, r = std::move(it->second)] { answer(id, r); });
        table_.erase(it);
        break;
    }
    return id;
}

void SimHttp::cancel(HttpId id) {
    for (std::size_t i = 0; i < requests_.size(); ++i)
        if (requests_[i].id == id && requests_[i].state == Request::State::Pending) {
            requests_[i].state = Request::State::Cancelled;
            slots_[i].done = nullptr;
        }
}

std::vector<HttpId> SimHttp::pending() const {
    std::vector<HttpId> out;
    for (const auto& r : requests_)
        if (r.state == Request::State::Pending) out.push_back(r.id);
    return out;
}

// The pointer leads into requests_, so it must not be kept across a later send() or
// clearRequests().
const SimHttp::Request* SimHttp::find(HttpId id) const {
    for (const auto& r : requests_)
        if (r.id == id) return &r;
    return nullptr;
}

bool SimHttp::answer(HttpId id, const HttpResult& result) {
    for (std::size_t i = 0; i < requests_.size(); ++i) {
        if (requests_[i].id != id) continue;
        if (requests_[i].state != Request::State::Pending) return false;
        requests_[i].state = Request::State::Answered;
        // State and callback are settled before the call: answering again from inside it returns
        // false, and the moved-out callback survives if it sends a new request and slots_
        // reallocates.
        auto done = std::move(slots_[i].done);
        slots_[i].done = nullptr;
        const HttpRequest& req = requests_[i].request;
        // UTF-8 bytes count, and the limit itself is allowed: with a limit of 10, a 10-byte body
        // passes and an 11-byte one becomes an IOError. A limit of 0 turns the check off.
        if (req.maxBodyBytes && toUtf8(result.body).size() > req.maxBodyBytes) {
            HttpResult cut;
            cut.outcome = HttpResult::Outcome::IOError;
            cut.status = result.status;
            cut.error = req.bodyLimitText();
            if (log_) log_(req.bodyLimitLogLine());
            if (done) guarded([&] { done(cut); });
            return true;
        }
        if (done) guarded([&] { done(result); });
        return true;
    }
    return false;
}

bool SimHttp::complete(HttpId id, const String& body, int status) {
    HttpResult r;
    r.outcome = HttpResult::Outcome::Complete;
    r.status = status;
    r.body = body;
    return answer(id, r);
}

bool SimHttp::ioError(HttpId id, std::string text, int status) {
    HttpResult r;
    r.outcome = HttpResult::Outcome::IOError;
    r.status = status;
    r.error = std::move(text);
    return answer(id, r);
}

bool SimHttp::securityError(HttpId id, std::string text) {
    HttpResult r;
    r.outcome = HttpResult::Outcome::SecurityError;
    r.error = std::move(text);
    return answer(id, r);
}

void SimHttp::respond(const String& url, HttpResult result) { table_.emplace_back(url, std::move(result)); }

void SimHttp::respondBody(const String& url, const String& body, int status) {
    HttpResult r;
    r.status = status;
    r.body = body;
    respond(url, std::move(r));
}

void SimHttp::respondIOError(const String& url, std::string text) {
    HttpResult r;
    r.outcome = HttpResult::Outcome::IOError;
    r.error = std::move(text);
    respond(url, std::move(r));
}

}  // namespace rt::sim
