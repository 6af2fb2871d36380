/*
 * Plays sounds and makes HTTP requests through the host script, and ties its later reports to C++
 * state by integer id. Static maps hold sounds weakly, channels strongly, and waiting requests
 * with their completion functions. The host reports through soundNotice, channelEnded and fetched,
 * which ignore an id they do not find and run listeners or completion functions guarded.
 */
#include "platform/web/web_media.h"

#include "platform/web/js.h"

namespace rt::web {

namespace {

class WebChannel;

// load comes first: it resolves the address and starts a probe, whose reports arrive through
// soundNotice. While src_ is empty, play returns null and close throws.
class WebSound : public Sound, public std::enable_shared_from_this<WebSound> {
public:
    WebSound(int id, std::function<String(const String&)> resolve) : id_(id), resolve_(std::move(resolve)) {}
    void load(const String& url, double) override {
        url_ = url;
        src_ = toUtf8(resolve_(url));
        probe_ = host().call<emscripten::val>("soundProbe", id_, src_);
    }
    void close() override {
        if (src_.empty()) throw Error("Sound.close :: no stream is open", "IOError");
        probe_ = emscripten::val::undefined();
    }
    std::shared_ptr<SoundChannel> play(double startMs, int loops) override;
    double length() const override { return length_; }
    String url() const override { return url_; }

    int id_;
    std::function<String(const String&)> resolve_;
    String url_;
    std::string src_;
    emscripten::val probe_ = emscripten::val::undefined();
    // In milliseconds, and 0 until the probe reports kind 1.
    double length_ = 0;
};

class WebChannel : public SoundChannel, public std::enable_shared_from_this<WebChannel> {
public:
    explicit WebChannel(int id) : id_(id) {}
    void stop() override;
    double position() const override { return host().call<double>("channelPosition", id_); }
    double volume() const override { return volume_; }
    void setVolume(double v) override {
        volume_ = v;
        host().call<void>("channelVolume", id_, v);
    }
    int id_;
    double volume_ = 1;
    bool stopped_ = false;
};

// Sounds and channels draw on the same counter, so no id names both.
int g_next = 1;
// Weak, so that a report can find its sound without the map keeping it alive. An entry whose sound
// is gone is removed when the next report for it arrives.
std::map<int, std::weak_ptr<WebSound>>& sounds() {
    static std::map<int, std::weak_ptr<WebSound>> s;
    return s;
}
// A channel plays on when its holder lets it go, as a device's does: it is held here until it ends or
// is stopped.
std::map<int, std::shared_ptr<WebChannel>>& channels() {
    static std::map<int, std::shared_ptr<WebChannel>> c;
    return c;
}

void WebChannel::stop() {
    // Set before the host is told: should the end be reported from inside channelStop,
    // channelEnded still finds the channel but sends no SOUND_COMPLETE.
    stopped_ = true;
    host().call<void>("channelStop", id_);
    channels().erase(id_);  // last: this may be the last holder
}

std::shared_ptr<SoundChannel> WebSound::play(double startMs, int loops) {
    if (src_.empty()) return nullptr;
    auto c = std::make_shared<WebChannel>(g_next++);
    // Held before the host starts it, so even an end reported at once finds the channel.
    channels()[c->id_] = c;
    host().call<void>("channelPlay", c->id_, src_, startMs, loops, 1.0);
    return c;
}

}  // namespace

std::shared_ptr<Sound> WebAudio::createSound() {
    auto s = std::make_shared<WebSound>(g_next++, resolve_);
    sounds()[s->id_] = s;
    return s;
}

void WebAudio::soundNotice(int id, int kind, double lengthMs) {
    auto it = sounds().find(id);
    if (it == sounds().end()) return;
    // The strong reference keeps the sound alive while its listeners run, even if they drop
    // theirs.
    auto s = it->second.lock();
    if (!s) {
        sounds().erase(it);
        return;
    }
    if (kind == 0) {
        Event e(Event::OPEN);
        guarded([&] { s->dispatchEvent(e); });
    } else if (kind == 1) {
        // Stored before the event goes out, so a COMPLETE listener already reads the new length.
        s->length_ = lengthMs;
        Event e(Event::COMPLETE);
        guarded([&] { s->dispatchEvent(e); });
    } else {
        // The message carries the address as given to load, not the resolved one.
        ErrorEvent e(ErrorEvent::IO_ERROR, "Error #2032: Stream Error. URL: " + toUtf8(s->url_));
        guarded([&] { s->dispatchEvent(e); });
    }
}

void WebAudio::channelEnded(int id) {
    auto it = channels().find(id);
    if (it == channels().end()) return;
    // The map may be the last holder, so this copy keeps the channel alive through the dispatch
    // below.
    auto c = it->second;
    channels().erase(it);
    if (c->stopped_) return;
    Event e(SoundChannel::SOUND_COMPLETE);
    guarded([&] { c->dispatchEvent(e); });
}

// ---- HTTP -------------------------------------------------------------------------------------------

std::map<HttpId, WebHttp::Pending>& WebHttp::pending() {
    static std::map<HttpId, Pending> p;
    return p;
}

namespace {

// Joins name=value pairs with '&', encoding the UTF-8 bytes: the name "a b" with the value "é"
// gives a+b=%C3%A9. The bytes must be unsigned, or those above 127 would index hex with a negative
// number.
std::string formEncoded(const std::vector<std::pair<String, String>>& form) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const auto& [k, v] : form) {
        if (!out.empty()) out += '&';
        for (const String* part : {&k, &v}) {
            for (unsigned char c : toUtf8(*part)) {
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '*')
                    out += char(c);
                else if (c == ' ')
                    out += '+';
                else {
                    out += '%';
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
            }
            // Compares addresses, not text, so a pair whose name equals its value still gets a
            // single '='.
            if (part == &k) out += '=';
        }
    }
    return out;
}

HttpId g_nextHttp = 1;

}  // namespace

HttpId WebHttp::send(const HttpRequest& req, std::function<void(const HttpResult&)> done) {
    const HttpId id = g_nextHttp++;
    // Filed before the fetch starts, so an immediate answer finds it. The limit texts are taken
    // now because req is not kept.
    pending()[id] = Pending{std::move(done), req.bodyLimitText(), req.bodyLimitLogLine()};
    std::string url = toUtf8(req.url), method = toUtf8(req.method.empty() ? String(u"GET") : req.method);
    emscripten::val headers = emscripten::val::object();
    for (const auto& [k, v] : req.headers) headers.set(toUtf8(k), toUtf8(v));
    emscripten::val body = emscripten::val::null();
    if (!req.form.empty()) {
        std::string form = formEncoded(req.form);
        if (method == "GET" || method == "HEAD") {
            // A GET or HEAD carries the form in its address: /s?x=1 with a=2 becomes /s?x=1&a=2.
            url += (url.find('?') == std::string::npos ? "?" : "&") + form;
        } else {
            body = emscripten::val(form);
            // Set after the caller's headers, so it replaces one spelled the same way.
            headers.set("Content-Type", std::string("application/x-www-form-urlencoded"));
        }
    }
    host().call<void>("fetch", int(id), url, method, headers, body, double(req.maxBodyBytes));
    return id;
}

void WebHttp::cancel(HttpId id) {
    // Only a request still waiting is cancelled. With its entry gone, a late answer is dropped and
    // done does not run.
    if (pending().erase(id)) host().call<void>("fetchCancel", int(id));
}

void WebHttp::fetched(int id, int outcome, int status, const std::string& body, const std::string& error) {
    auto it = pending().find(HttpId(id));
    if (it == pending().end()) return;
    Pending p = std::move(it->second);
    auto done = std::move(p.done);
    // The entry goes before done runs, so done can send or cancel other requests without
    // disturbing this one.
    pending().erase(it);
    HttpResult r;
    r.outcome = outcome == 0 ? HttpResult::Outcome::Complete : HttpResult::Outcome::IOError;
    r.status = status;
    r.body = fromUtf8(body);
    r.error = error;
    if (outcome == 2) {  // past the request's body limit
        platform().debugLog(p.limitLogLine);
        // The request's own text replaces whatever error the host gave.
        r.error = p.limitText;
    }
    if (done) guarded([&] { done(r); });
}

}  // namespace rt::web
