/*
 * Each call on a view becomes a call on the page's host object under the view's integer id. The
 * page's notices come back with that id through static methods, which look the view up in a
 * registry of weak pointers and do nothing, or give a default answer, when it is gone. Loads asked
 * for through the view are queued, so their navigation notices can be told from those the page
 * began. After dispose, no call reaches the frame.
 */
#include "platform/web/web_view.h"

#include <algorithm>
#include <map>

#include "platform/web/js.h"

namespace rt::web {

namespace {

std::map<int, std::weak_ptr<FrameView>>& views() {
    static std::map<int, std::weak_ptr<FrameView>> v;
    return v;
}
int g_next = 1;

std::shared_ptr<FrameView> find(int id) {
    auto it = views().find(id);
    return it == views().end() ? nullptr : it->second.lock();
}

// Addresses compare without their fragment: a host load may carry one the frame drops.
std::string comparable(const std::string& url) { return url.substr(0, url.find('#')); }

}  // namespace

// Only views made here enter the registry; one built by the constructor alone hears no notices.
std::shared_ptr<FrameView> FrameView::make() {
    auto v = std::make_shared<FrameView>();
    views()[v->id_] = v;
    return v;
}

// The map is ordered by id and ids count up, so the oldest comes first. The pointers share no
// ownership.
std::vector<FrameView*> FrameView::live() {
    std::vector<FrameView*> out;
    for (auto& [id, weak] : views())
        if (auto v = weak.lock()) out.push_back(v.get());
    return out;
}

FrameView::FrameView() : id_(g_next++) { host().call<void>("createFrame", id_); }

FrameView::~FrameView() { dispose(); }

void FrameView::dispose() {
    if (disposed_) return;
    disposed_ = true;
    // Later notices for this id now find no view, even while someone still holds the object.
    views().erase(id_);
    host().call<void>("disposeFrame", id_);
}

void FrameView::setViewport(const Rect& r) {
    viewport_ = r;
    if (!disposed_) host().call<void>("frameViewport", id_, r.x, r.y, r.width, r.height);
}

void FrameView::attach() {
    if (disposed_) return;
    attached_ = true;
    host().call<void>("frameShown", id_, true);
}

void FrameView::detach() {
    attached_ = false;
    if (!disposed_) host().call<void>("frameShown", id_, false);
}

void FrameView::runAddressScript(const String& script, const String&) {
    ScriptResult r = run(toUtf8(script));
    if (!r.ok()) platform().debugLog("web view: script address failed: " + r.error);
}

void FrameView::loadAddress(const String& url) {
    if (disposed_) return;
    std::string u = toUtf8(url);
    // Queued before the load is asked for, so navigating() finds the entry however soon the notice
    // comes.
    hostLoads_.push_back(comparable(host().call<std::string>("frameAbsolute", u)));
    host().call<void>("frameLoad", id_, u);
}

void FrameView::loadString(const String& text, const String& /*mimeType*/) {
    if (disposed_) return;
    hostLoads_.push_back("about:srcdoc");
    host().call<void>("frameLoadText", id_, toUtf8(text));
}

String FrameView::location() const {
    return disposed_ ? String() : fromJs(host().call<emscripten::val>("frameLocation", id_));
}

String FrameView::title() const {
    return disposed_ ? String() : fromJs(host().call<emscripten::val>("frameTitle", id_));
}

bool FrameView::historyBackEnabled() const {
    // Step 0 only asks, where -1 and 1 move; element 0 of the answer is back, element 1 forward.
    return !disposed_ && host().call<emscripten::val>("frameHistory", id_, 0)[0].as<bool>();
}

bool FrameView::historyForwardEnabled() const {
    return !disposed_ && host().call<emscripten::val>("frameHistory", id_, 0)[1].as<bool>();
}

bool FrameView::historyBack() {
    if (!historyBackEnabled()) return false;
    host().call<emscripten::val>("frameHistory", id_, -1);
    return true;
}

bool FrameView::historyForward() {
    if (!historyForwardEnabled()) return false;
    host().call<emscripten::val>("frameHistory", id_, 1);
    return true;
}

void FrameView::assignFocus(const String& direction) {
    if (disposed_) return;
    host().call<void>("frameAction", id_, std::string("focus"));
    // With five matches, "bottom" focuses index 4; a direction other than these two just focuses
    // the frame.
    const char* pick = direction == u"top" ? "0" : direction == u"bottom" ? "l.length-1" : nullptr;
    if (pick)
        run(std::string("(function(){var l=document.querySelectorAll('a[href],button,input,select,textarea,"
                        "[tabindex]');if(l.length)l[") +
            pick + "].focus();})()");
}

void FrameView::reload() {
    if (!disposed_) host().call<void>("frameAction", id_, std::string("reload"));
}

void FrameView::stop() {
    if (!disposed_) host().call<void>("frameAction", id_, std::string("stop"));
}

void FrameView::snapshot(std::function<void(std::shared_ptr<BitmapData>)> done) {
    if (done) platform().clock().post([done] { done(nullptr); });
}

ScriptResult FrameView::run(const std::string& script) const {
    if (disposed_) return {"", "the view is disposed"};
    emscripten::val r = host().call<emscripten::val>("frameEval", id_, script);
    // A result that is not a string comes back as the text "null".
    if (r[0].as<bool>()) return {r[1].isString() ? r[1].as<std::string>() : "null", ""};
    return {"", r[1].as<std::string>()};
}

void FrameView::evaluate(const String& script, std::function<void(ScriptResult)> done) {
    // The script runs within this call; only the callback is posted.
    ScriptResult r = run(toUtf8(script));
    if (done) platform().clock().post([done, r] { done(r); });
}

bool FrameView::navigating(int id, const std::string& to, const std::string& from, bool sameDocument) {
    auto self = find(id);
    if (!self) return false;
    // Checked before sameDocument, so that a host load changing only the fragment also uses up its
    // entry; left behind, it would hide a later navigation by the page to that address.
    auto it = std::find(self->hostLoads_.begin(), self->hostLoads_.end(), comparable(to));
    if (it != self->hostLoads_.end()) {
        // Entries before the match go too, as loads that were overtaken: with a, b queued, a
        // notice for b empties the queue, and a later move to a is reported to listeners.
        self->hostLoads_.erase(self->hostLoads_.begin(), it + 1);
        return false;
    }
    if (sameDocument) return false;  // a fragment of the page itself: no navigation of the view
    LocationChangeEvent e(Event::LOCATION_CHANGING, fromUtf8(to),
                          fromUtf8(from == "about:srcdoc" ? "about:blank" : from), true);
    guarded([&] { self->dispatchEvent(e); });
    return e.isDefaultPrevented();
}

void FrameView::committed(int id, const std::string& location) {
    auto self = find(id);
    if (!self || location == self->lastLocation_) return;
    self->lastLocation_ = location;
    LocationChangeEvent e(Event::LOCATION_CHANGE, fromUtf8(location), fromUtf8(location), true);
    guarded([&] { self->dispatchEvent(e); });
}

bool FrameView::installPageChannel(const String&) { return true; }

void FrameView::postToPage(const String& text, std::function<void(bool)> delivered) {
    // Settled now, so disposing the view before the callback runs does not change the answer.
    const bool taken = !disposed_ && host().call<bool>("framePush", id_, toUtf8(text));
    if (delivered) platform().clock().post([delivered = std::move(delivered), taken] { delivered(taken); });
}

void FrameView::pageMessage(int id, const std::string& text, int reply) {
    // Captures the reply number alone, so the answer does not depend on the view still being
    // alive.
    auto answer = [reply](const String& t) { host().call<void>("frameReply", reply, toUtf8(t)); };
    auto self = find(id);
    if (!self) return answer(u"{}");
    guarded([&] { self->receivePageMessage(fromUtf8(text), answer); });
}

void FrameView::loaded(int id) {
    auto self = find(id);
    if (!self) return;
    Event e(Event::COMPLETE);
    guarded([&] { self->dispatchEvent(e); });
}

}  // namespace rt::web
