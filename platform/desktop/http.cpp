#include "platform/desktop/http.h"

#include <algorithm>

namespace rt::desktop {

struct SoupHttp::Pending {
    SoupHttp* owner;
    HttpId id;
    std::function<void(const HttpResult&)> done;
    GRef<GCancellable> cancel{g_cancellable_new()};
    GRef<SoupMessage> message;
};

namespace {

// Ids travel through GLib callbacks as the user-data pointer; a finished or cancelled id finds nothing.
struct Ticket {
    SoupHttp* owner;
    HttpId id;
};

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

String bodyText(const char* data, std::size_t size) {
    std::string_view bytes(data ? data : "", data ? size : 0);
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return fromUtf8(bytes);
}

}  // namespace

SoupHttp::SoupHttp(Clock& clock, std::string userAgent)
    : clock_(clock), session_(soup_session_new_with_options("timeout", 60u, "idle-timeout", 60u, nullptr)) {
    if (!userAgent.empty()) soup_session_set_user_agent(session_.get(), userAgent.c_str());
}

SoupHttp::~SoupHttp() {
    for (auto& [id, p] : pending_) g_cancellable_cancel(p->cancel.get());
    pending_.clear();
}

std::string SoupHttp::encodeForm(const std::vector<std::pair<String, String>>& form) {
    std::string out;
    for (const auto& [k, v] : form) {
        if (!out.empty()) out += '&';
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
    Pending& pending = *p;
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
    std::string scheme = schemeRaw ? rt::asciiLowered(std::string(schemeRaw.get())) : "";
    std::string method = toUtf8(req.method);
    for (auto& c : method) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (method.empty()) method = "GET";

    if (scheme == "file") {
        if (method != "GET") return failLater(HttpResult::Outcome::SecurityError, "file: supports GET only");
        GRef<GFile> file(g_file_new_for_uri(url.c_str()));
        g_file_load_contents_async(file.get(), pending.cancel.get(), &SoupHttp::onFileRead,
                                   new Ticket{this, id});
        return id;
    }
    if (scheme != "http" && scheme != "https")
        return failLater(HttpResult::Outcome::SecurityError,
                         "scheme not allowed: " + (scheme.empty() ? std::string("(none)") : scheme));

    std::string form = encodeForm(req.form);
    bool formInQuery = method == "GET" || method == "HEAD" || method == "DELETE";
    std::string target = url;
    if (formInQuery && !form.empty()) {
        auto hash = target.find('#');
        if (hash != std::string::npos) target.erase(hash);
        target += (target.find('?') == std::string::npos ? '?' : '&') + form;
    }
    GErrorPtr error;
    GError* raw = nullptr;
    GUri* uri = g_uri_parse(target.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &raw);
    error.reset(raw);
    if (!uri) return failLater(HttpResult::Outcome::IOError, "invalid address: " + errorText(error.get()));
    pending.message.reset(soup_message_new_from_uri(method.c_str(), uri));
    g_uri_unref(uri);
    if (!pending.message) return failLater(HttpResult::Outcome::IOError, "invalid request");

    SoupMessageHeaders* headers = soup_message_get_request_headers(pending.message.get());
    for (const auto& [k, v] : req.headers) {
        std::string name = toUtf8(k), value = toUtf8(v);
        // Header text comes from callers; a line break would smuggle in extra headers.
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value)) continue;
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    if (!formInQuery) {
        GBytes* body = g_bytes_new(form.data(), form.size());
        const char* type = soup_message_headers_get_content_type(headers, nullptr);
        soup_message_set_request_body_from_bytes(pending.message.get(),
                                                 type ? nullptr : "application/x-www-form-urlencoded", body);
        g_bytes_unref(body);
    }
    soup_session_send_and_read_async(session_.get(), pending.message.get(), G_PRIORITY_DEFAULT,
                                     pending.cancel.get(), &SoupHttp::onSent, new Ticket{this, id});
    return id;
}

void SoupHttp::onSent(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Ticket> t(static_cast<Ticket*>(data));
    GError* raw = nullptr;
    GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), res, &raw);
    GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        if (bytes) g_bytes_unref(bytes);
        return;  // cancelled: the owner may be gone, so touch nothing
    }
    auto it = t->owner->pending_.find(t->id);
    if (it == t->owner->pending_.end()) {
        if (bytes) g_bytes_unref(bytes);
        return;
    }
    HttpResult r;
    r.status = int(soup_message_get_status(it->second->message.get()));
    if (bytes) {
        gsize size = 0;
        const char* d = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        r.body = bodyText(d, size);
        g_bytes_unref(bytes);
    }
    if (error) {
        // An untrusted or failed TLS handshake (checked against the system's certificate store) is a
        // refusal, not a transport failure.
        r.outcome =
            error->domain == G_TLS_ERROR ? HttpResult::Outcome::SecurityError : HttpResult::Outcome::IOError;
        r.error = errorText(error.get());
    } else if (r.status == 0 || r.status >= 400) {
        r.outcome = HttpResult::Outcome::IOError;
        const char* reason = soup_message_get_reason_phrase(it->second->message.get());
        r.error = "HTTP " + std::to_string(r.status) + (reason && *reason ? std::string(" ") + reason : "");
    }
    t->owner->finish(t->id, std::move(r));
}

void SoupHttp::onFileRead(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Ticket> t(static_cast<Ticket*>(data));
    char* contents = nullptr;
    gsize size = 0;
    GError* raw = nullptr;
    gboolean ok = g_file_load_contents_finish(G_FILE(source), res, &contents, &size, nullptr, &raw);
    GErrorPtr error(raw);
    GChars owned(contents);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    if (!t->owner->pending_.count(t->id)) return;
    HttpResult r;
    if (!ok) {
        r.outcome = HttpResult::Outcome::IOError;
        r.error = errorText(error.get());
    } else {
        r.body = bodyText(contents, size);
    }
    t->owner->finish(t->id, std::move(r));
}

void SoupHttp::finish(HttpId id, HttpResult result) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    auto done = std::move(it->second->done);
    pending_.erase(it);
    if (done) rt::guarded([&] { done(result); });
}

void SoupHttp::cancel(HttpId id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    g_cancellable_cancel(it->second->cancel.get());
    pending_.erase(it);
}

}  // namespace rt::desktop
