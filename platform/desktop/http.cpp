/*
 * Runs http, https and file requests asynchronously through GLib callbacks and reports each
 * outcome to the request's own callback. send() stores a Pending under a new id; onSent or
 * onFileOpened then keeps the opened stream, and readNext and onRead take turns until an empty
 * piece leads to complete(). Results and failures leave through finish(), while cancel() and the
 * destructor drop a request without calling back. GLib callbacks carry an id rather than a
 * Pending, so they must test for cancellation first and look the id up next.
 */
#include "platform/desktop/http.h"

#include <algorithm>

namespace rt::desktop {

// State of one request, owned by pending_ from send() until finish(), cancel() or destruction.
// References to it die with the map entry.
struct SoupHttp::Pending {
    SoupHttp* owner;
    HttpId id;
    std::function<void(const HttpResult&)> done;
    GRef<GCancellable> cancel{g_cancellable_new()};
    GRef<SoupMessage> message;  // none for file: addresses
    GRef<GInputStream> stream;
    // Zero means no limit.
    std::size_t maxBody = 0;
    std::string limitText, limitLogLine;
    std::string body;
    // Stays 0 until a response arrives, and for a file throughout.
    int status = 0;
};

namespace {

// Bodies are read in pieces of this size, so a limit is seen within one piece of being passed.
constexpr gsize kPiece = 64 * 1024;

// Ids travel through GLib callbacks as the user-data pointer; a finished or cancelled id finds nothing.
struct Ticket {
    // Not owning: after the SoupHttp is destroyed this dangles, hence the cancellation test before
    // any use.
    SoupHttp* owner;
    HttpId id;
};

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

String bodyText(std::string_view bytes) {
    // Drops a UTF-8 byte order mark, so the text does not begin with an invisible character.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return fromUtf8(bytes);
}

bool cancelled(const GError* e) { return e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// An untrusted or failed TLS handshake (checked against the system's certificate store) is a refusal,
// not a transport failure.
HttpResult::Outcome failureOf(const GError* e) {
    // The error must not be null; callers test it first.
    return e->domain == G_TLS_ERROR ? HttpResult::Outcome::SecurityError : HttpResult::Outcome::IOError;
}

}  // namespace

// Both timeouts are in seconds. An empty userAgent leaves the session's setting untouched.
SoupHttp::SoupHttp(Clock& clock, std::string userAgent, Log log)
    : clock_(clock),
      log_(std::move(log)),
      session_(soup_session_new_with_options("timeout", 60u, "idle-timeout", 60u, nullptr)) {
    if (!userAgent.empty()) soup_session_set_user_agent(session_.get(), userAgent.c_str());
}

SoupHttp::~SoupHttp() {
    // Cancelling makes operations still under way end with the cancelled error, on which their
    // callbacks return without reading the owner. No done callback runs.
    for (auto& [id, p] : pending_) g_cancellable_cancel(p->cancel.get());
    pending_.clear();
}

std::string SoupHttp::encodeForm(const std::vector<std::pair<String, String>>& form) {
    std::string out;
    for (const auto& [k, v] : form) {
        if (!out.empty()) out += '&';
        // Everything outside the unreserved characters is percent-encoded, so a space becomes %20,
        // not a plus sign: the pairs (a, "1 2") and (b, "&") give a=1%202&b=%26.
        GChars key(g_uri_escape_string(toUtf8(k).c_str(), nullptr, FALSE));
        GChars value(g_uri_escape_string(toUtf8(v).c_str(), nullptr, FALSE));
        out += key.get();
        out += '=';
        out += value.get();
    }
    return out;
}

HttpId SoupHttp::send(const HttpRequest& req, std::function<void(const HttpResult&)> done) {
    HttpId id = next_++;
    auto p = std::make_unique<Pending>();
    p->owner = this;
    p->id = id;
    p->done = std::move(done);
    p->maxBody = req.maxBodyBytes;
    p->limitText = req.bodyLimitText();
    p->limitLogLine = req.bodyLimitLogLine();
    Pending& pending = *p;
    // Stored before any check, because finish() reports only ids it finds here; even a refused
    // request needs its entry. The reference stays valid as the map owns the object through a
    // pointer.
    pending_[id] = std::move(p);

    auto failLater = [this, id](HttpResult::Outcome outcome, std::string why) {
        HttpResult r;
        r.outcome = outcome;
        r.error = std::move(why);
        // Answers always come later, never inside send(), as on the network path.
        clock_.post([this, id, r]() mutable { finish(id, std::move(r)); });
        return id;
    };

    std::string url = toUtf8(req.url);
    GChars schemeRaw(g_uri_parse_scheme(url.c_str()));
    // An address without a scheme gives an empty string, which is refused below. Lowering the case
    // lets "HTTP" pass as "http".
    std::string scheme = schemeRaw ? rt::asciiLowered(std::string(schemeRaw.get())) : "";
    std::string method = toUtf8(req.method);
    for (auto& c : method) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (method.empty()) method = "GET";

    if (scheme == "file") {
        if (method != "GET") return failLater(HttpResult::Outcome::SecurityError, "file: supports GET only");
        GRef<GFile> file(g_file_new_for_uri(url.c_str()));
        g_file_read_async(file.get(), G_PRIORITY_DEFAULT, pending.cancel.get(), &SoupHttp::onFileOpened,
                          new Ticket{this, id});
        return id;
    }
    if (scheme != "http" && scheme != "https")
        return failLater(HttpResult::Outcome::SecurityError,
                         "scheme not allowed: " + (scheme.empty() ? std::string("(none)") : scheme));

    std::string form = encodeForm(req.form);
    // These methods carry the form in the query; the others send it as the body.
    bool formInQuery = method == "GET" || method == "HEAD" || method == "DELETE";
    std::string target = url;
    if (formInQuery && !form.empty()) {
        auto hash = target.find('#');
        // The query must come before the fragment, so the fragment goes first: "/p?x=1#top" with
        // the form a=2 becomes "/p?x=1&a=2". With an empty form the address stays as given.
        if (hash != std::string::npos) target.erase(hash);
        target += (target.find('?') == std::string::npos ? '?' : '&') + form;
    }
    GErrorPtr error;
    GError* raw = nullptr;
    GUri* uri = g_uri_parse(target.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &raw);
    error.reset(raw);
    if (!uri) return failLater(HttpResult::Outcome::IOError, "invalid address: " + errorText(error.get()));
    pending.message.reset(soup_message_new_from_uri(method.c_str(), uri));
    // The message keeps its own reference to the address, so this one can be released.
    g_uri_unref(uri);
    if (!pending.message) return failLater(HttpResult::Outcome::IOError, "invalid request");

    SoupMessageHeaders* headers = soup_message_get_request_headers(pending.message.get());
    for (const auto& [k, v] : req.headers) {
        std::string name = toUtf8(k), value = toUtf8(v);
        // Header text comes from callers; a line break would smuggle in extra headers.
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value)) continue;
        // Replaces rather than appends, so when a name occurs twice the last value wins.
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    if (!formInQuery) {
        GBytes* body = g_bytes_new(form.data(), form.size());
        const char* type = soup_message_headers_get_content_type(headers, nullptr);
        // A null type keeps the Content-Type the caller set among the headers; the form type is
        // only the default.
        soup_message_set_request_body_from_bytes(pending.message.get(),
                                                 type ? nullptr : "application/x-www-form-urlencoded", body);
        g_bytes_unref(body);
    }
    // The new Ticket belongs to the callback, which takes it into a unique_ptr at once, so it is
    // freed on every return path.
    soup_session_send_async(session_.get(), pending.message.get(), G_PRIORITY_DEFAULT, pending.cancel.get(),
                            &SoupHttp::onSent, new Ticket{this, id});
    return id;
}

void SoupHttp::onSent(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Ticket> t(static_cast<Ticket*>(data));
    GError* raw = nullptr;
    GRef<GInputStream> stream(soup_session_send_finish(SOUP_SESSION(source), res, &raw));
    GErrorPtr error(raw);
    if (cancelled(error.get())) return;  // cancelled: the owner may be gone, so touch nothing
    auto it = t->owner->pending_.find(t->id);
    // The request may have ended between the start of the operation and this callback.
    if (it == t->owner->pending_.end()) return;
    Pending& p = *it->second;
    // Read before the error test so that a failed result carries the status too.
    p.status = int(soup_message_get_status(p.message.get()));
    if (error || !stream) {
        HttpResult r;
        r.status = p.status;
        r.outcome = error ? failureOf(error.get()) : HttpResult::Outcome::IOError;
        r.error = errorText(error.get());
        return t->owner->finish(t->id, std::move(r));
    }
    p.stream = std::move(stream);
    SoupMessageHeaders* headers = soup_message_get_response_headers(p.message.get());
    // An early refusal when the declared length is already too large. Without such a length, the
    // count of bytes received in onRead decides.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        !t->owner->withinLimit(p, std::uint64_t(soup_message_headers_get_content_length(headers))))
        return;
    t->owner->readNext(p);
}

void SoupHttp::onFileOpened(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Ticket> t(static_cast<Ticket*>(data));
    GError* raw = nullptr;
    GRef<GFileInputStream> stream(g_file_read_finish(G_FILE(source), res, &raw));
    GErrorPtr error(raw);
    if (cancelled(error.get())) return;
    auto it = t->owner->pending_.find(t->id);
    if (it == t->owner->pending_.end()) return;
    if (!stream) {
        HttpResult r;
        r.outcome = HttpResult::Outcome::IOError;
        r.error = errorText(error.get());
        return t->owner->finish(t->id, std::move(r));
    }
    // Passes the reference on under the base type, so the read loop serves files and network
    // bodies alike.
    it->second->stream.reset(G_INPUT_STREAM(stream.release()));
    t->owner->readNext(*it->second);
}

void SoupHttp::readNext(Pending& p) {
    // One read is outstanding at a time; onRead asks for the next only after storing the last,
    // which keeps the pieces in order.
    g_input_stream_read_bytes_async(p.stream.get(), kPiece, G_PRIORITY_DEFAULT, p.cancel.get(),
                                    &SoupHttp::onRead, new Ticket{this, p.id});
}

void SoupHttp::onRead(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Ticket> t(static_cast<Ticket*>(data));
    GError* raw = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &raw);
    GErrorPtr error(raw);
    std::unique_ptr<GBytes, void (*)(GBytes*)> owned(bytes, [](GBytes* b) {
        if (b) g_bytes_unref(b);
    });
    if (cancelled(error.get())) return;
    auto it = t->owner->pending_.find(t->id);
    if (it == t->owner->pending_.end()) return;
    Pending& p = *it->second;
    if (error || !bytes) {
        HttpResult r;
        r.status = p.status;
        r.outcome = error ? failureOf(error.get()) : HttpResult::Outcome::IOError;
        r.error = errorText(error.get());
        return t->owner->finish(t->id, std::move(r));
    }
    gsize size = 0;
    const char* d = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty piece without an error is the end of the stream.
    if (size == 0) return t->owner->complete(p);
    p.body.append(d, size);
    // Checked after appending, so the body can pass the limit by at most one piece: with a limit
    // of 100000, 65536 bytes pass and 131072 fail.
    if (!t->owner->withinLimit(p, p.body.size())) return;
    t->owner->readNext(p);
}

// When this returns false the request is finished and p destroyed, so the caller must return
// without touching it.
bool SoupHttp::withinLimit(Pending& p, std::uint64_t size) {
    if (p.maxBody == 0 || size <= p.maxBody) return true;
    g_cancellable_cancel(p.cancel.get());
    HttpResult r;
    r.outcome = HttpResult::Outcome::IOError;
    r.status = p.status;
    r.error = p.limitText;
    // Logged before finish(), which destroys p and the text with it.
    if (log_) log_(p.limitLogLine);
    finish(p.id, std::move(r));
    return false;
}

void SoupHttp::complete(Pending& p) {
    HttpResult r;
    r.status = p.status;
    r.body = bodyText(p.body);
    // Only network requests are judged by status; a file ends with 0 and still succeeds. The body
    // is passed on even with an error such as 404.
    if (p.message && (r.status == 0 || r.status >= 400)) {
        r.outcome = HttpResult::Outcome::IOError;
        const char* reason = soup_message_get_reason_phrase(p.message.get());
        r.error = "HTTP " + std::to_string(r.status) + (reason && *reason ? std::string(" ") + reason : "");
    }
    finish(p.id, std::move(r));
}

void SoupHttp::finish(HttpId id, HttpResult result) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // The callback is moved out and the entry erased before it runs, so it can send or cancel
    // requests freely, and a second finish() for the same id does nothing.
    auto done = std::move(it->second->done);
    pending_.erase(it);
    if (done) rt::guarded([&] { done(result); });
}

void SoupHttp::cancel(HttpId id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Cancel before erasing, since the entry holds the handle. The done callback is discarded
    // unrun, and an unknown or finished id is ignored.
    g_cancellable_cancel(it->second->cancel.get());
    pending_.erase(it);
}

}  // namespace rt::desktop
