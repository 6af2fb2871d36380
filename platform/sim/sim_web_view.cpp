/*
 * Plays a web view without a browser: host calls are written to logs, and the page's side is acted
 * out by the test. Loads, history moves and reloads post a task to the clock, which later ends in
 * go(), where the location changes and LOCATION_CHANGE and then COMPLETE are raised. navigate()
 * and redirectTo() do the same at once, after asking the listeners through LOCATION_CHANGING.
 * Posted navigations hold a weak pointer and test disposed_ again when they run, because the view
 * may be gone or disposed by then. For that the view has to be owned by a shared_ptr; otherwise
 * the weak pointer is empty and the task does nothing.
 */
#include "platform/sim/sim_web_view.h"

#include <cstdio>

#include "platform/sim/sim_clock.h"
#include "runtime/display/bitmap_data.h"
#include "runtime/display/mouse_event.h"

namespace rt::sim {

namespace {

std::string num(double v) {
    char buf[32];
    // %g keeps six significant digits and drops trailing zeros, so 640.0 is logged as "640" and
    // 0.5 as "0.5".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

void SimWebView::setViewport(const Rect& r) {
    viewport_ = r;
    actions_.push_back("viewport " + num(r.x) + "," + num(r.y) + "," + num(r.width) + "," + num(r.height));
}

void SimWebView::attach() {
    if (disposed_) return;
    attached_ = true;
    actions_.push_back("attach");
}

void SimWebView::detach() {
    attached_ = false;
    actions_.push_back("detach");
    // Runs last, so a FOCUS_OUT listener already finds the view detached and the action logged.
    loseFocus();
}

void SimWebView::assignFocus(const String& direction) {
    actions_.push_back("assignFocus " + toUtf8(direction));
    if (disposed_ || focused_) return;
    // Set before the event goes out, so a listener that assigns the focus again does not raise a
    // second FOCUS_IN.
    focused_ = true;
    FocusEvent e(FocusEvent::FOCUS_IN, false);
    dispatchEvent(e);
}

void SimWebView::loseFocus() {
    if (!focused_) return;
    focused_ = false;
    FocusEvent e(FocusEvent::FOCUS_OUT, false);
    dispatchEvent(e);
}

bool SimWebView::historyBackEnabled() const { return !disposed_ && !history_.empty() && historyPos_ > 0; }

// Adding 1 on the left avoids size() - 1, which would wrap round for an empty history; there 0 + 1
// < 0 is false.
bool SimWebView::historyForwardEnabled() const { return !disposed_ && historyPos_ + 1 < history_.size(); }

// The address is logged even after disposal, the script only before it. The script's result is
// dropped, and neither the location nor the history changes.
void SimWebView::runAddressScript(const String& script, const String& url) {
    loads_.push_back({Load::Kind::URL, url, {}});
    if (disposed_) return;
    scripts_.push_back(script);
    std::weak_ptr<SimWebView> weak = weak_from_this();
    clock_.post([weak, script] {
        if (auto self = weak.lock(); self && !self->disposed_) self->runScript(script);
    });
}

void SimWebView::loadAddress(const String& url) {
    loads_.push_back({Load::Kind::URL, url, {}});
    if (disposed_) return;
    std::weak_ptr<SimWebView> weak = weak_from_this();
    // The host's own loads are not announced as navigations about to happen, as on the desktop: only
    // the page's navigations reach LOCATION_CHANGING.
    clock_.post([weak, url] {
        if (auto self = weak.lock(); self && !self->disposed_) self->go(url, true);
    });
}

// The text is kept only in the log. What the loop commits is a history entry for about:blank,
// whatever the text was.
void SimWebView::loadString(const String& text, const String& mimeType) {
    loads_.push_back({Load::Kind::String, text, mimeType});
    if (disposed_) return;
    std::weak_ptr<SimWebView> weak = weak_from_this();
    clock_.post([weak] {
        if (auto self = weak.lock(); self && !self->disposed_) self->go(u"about:blank", true);
    });
}

bool SimWebView::installPageChannel(const String& script) {
    pageChannelScript_ = script;
    return true;
}

void SimWebView::postToPage(const String& text, std::function<void(bool)> delivered) {
    // Decided at the time of the call: a later setPageHasChannel() or dispose() does not change
    // what the callback is told.
    const bool taken = !disposed_ && pageHasChannel_;
    if (taken) sentToPage_.push_back(text);
    if (delivered) clock_.post([delivered = std::move(delivered), taken] { delivered(taken); });
}

std::optional<String> SimWebView::sendFromPage(const String& text) {
    // Shared with the reply callback, which may be kept and called after this method has returned.
    // Such a late reply still has somewhere to write, but the caller has already got nullopt.
    auto reply = std::make_shared<std::optional<String>>();
    if (disposed_) return std::nullopt;
    receivePageMessage(text, [reply](const String& r) { *reply = r; });
    return *reply;
}

std::vector<String> SimWebView::loadedURLs() const {
    std::vector<String> out;
    for (const auto& l : loads_)
        if (l.kind == Load::Kind::URL) out.push_back(l.text);
    return out;
}

// Empties only these three logs. The history, the location and the messages in sentToPage_ stay.
void SimWebView::clearLog() {
    loads_.clear();
    scripts_.clear();
    actions_.clear();
}

bool SimWebView::navigate(const String& url, const String& sourceUrl, bool mainFrame) {
    if (disposed_) return false;
    // Starts as false, so a dispatch that throws before the assignment counts as a refusal.
    bool proceed = false;
    guarded([&] {
        LocationChangeEvent changing(Event::LOCATION_CHANGING, url, sourceUrl, mainFrame);
        proceed = dispatchEvent(changing);
    });
    // Checked again because a LOCATION_CHANGING listener may have disposed the view.
    if (!proceed || disposed_) return false;
    // A navigation in a sub-frame is announced and reported as allowed, but leaves the location
    // and the history alone.
    if (mainFrame) go(url, true);
    return true;
}

bool SimWebView::redirectTo(const String& url) {
    if (disposed_) return false;
    bool proceed = false;
    guarded([&] {
        LocationChangeEvent changing(Event::LOCATION_CHANGING, url, location_, true, true);
        proceed = dispatchEvent(changing);
    });
    if (!proceed || disposed_) return false;
    go(url, true);
    return true;
}

// Commits a page. History moves and reloads pass false for addToHistory, so the entries ahead of
// the current one survive.
void SimWebView::go(const String& url, bool addToHistory) {
    if (addToHistory) {
        // A new page drops everything ahead of the current one. With entries A, B, C and
        // historyPos_ 1, going to D cuts the list to A, B and then gives A, B, D with historyPos_
        // 2.
        if (!history_.empty()) history_.resize(historyPos_ + 1);
        history_.push_back(url);
        historyPos_ = history_.size() - 1;
    }
    location_ = url;
    guarded([&] {
        LocationChangeEvent changed(Event::LOCATION_CHANGE, url, url, true);
        dispatchEvent(changed);
    });
    // A LOCATION_CHANGE listener may dispose the view; COMPLETE is then left out.
    if (!disposed_) complete();
}

void SimWebView::complete() {
    guarded([&] {
        Event done(Event::COMPLETE);
        dispatchEvent(done);
    });
}

bool SimWebView::historyBack() {
    if (disposed_ || history_.empty() || historyPos_ == 0) return false;
    // The position moves at once, while location_ follows when the task runs. Until then
    // historyBackEnabled() and historyForwardEnabled() already answer for the new position.
    --historyPos_;
    std::weak_ptr<SimWebView> weak = weak_from_this();
    String url = history_[historyPos_];
    clock_.post([weak, url] {
        if (auto self = weak.lock(); self && !self->disposed_) self->go(url, false);
    });
    return true;
}

bool SimWebView::historyForward() {
    if (disposed_ || historyPos_ + 1 >= history_.size()) return false;
    ++historyPos_;
    std::weak_ptr<SimWebView> weak = weak_from_this();
    String url = history_[historyPos_];
    clock_.post([weak, url] {
        if (auto self = weak.lock(); self && !self->disposed_) self->go(url, false);
    });
    return true;
}

void SimWebView::endPageProcess(const std::string& why) {
    // Holds the view until the dispatch is over, since a listener may let go of the last other
    // reference.
    auto keep = shared_from_this();
    ErrorEvent e(PAGE_PROCESS_GONE, why);
    rt::guarded([&] { dispatchEvent(e); });
}

void SimWebView::stopResponding() {
    auto keep = shared_from_this();
    Event e(PAGE_UNRESPONSIVE);
    rt::guarded([&] { dispatchEvent(e); });
}

void SimWebView::scriptError(const std::string& text) {
    auto keep = shared_from_this();
    ErrorEvent e(PAGE_SCRIPT_ERROR, text);
    rt::guarded([&] { dispatchEvent(e); });
}

void SimWebView::reload() {
    actions_.push_back("reload");
    if (disposed_) return;
    std::weak_ptr<SimWebView> weak = weak_from_this();
    // A new document at the same address, as a device's reload commits one.
    clock_.post([weak] {
        // The address is read when the task runs, so a navigation committed in between is the one
        // reloaded.
        if (auto self = weak.lock(); self && !self->disposed_) self->go(self->location_, false);
    });
}

void SimWebView::stop() { actions_.push_back("stop"); }

// The picture is made now and only its delivery is delayed, so later changes to the viewport or
// the colour do not show in it. With no provider, a disposed view or a viewport side below 1
// delivers null.
void SimWebView::snapshot(std::function<void(std::shared_ptr<BitmapData>)> done) {
    actions_.push_back("snapshot");
    std::shared_ptr<BitmapData> pic;
    if (snapshotProvider_) {
        pic = snapshotProvider_();
    } else if (!disposed_ && viewport_.width >= 1 && viewport_.height >= 1) {
        try {
            // The casts cut off fractions: a width of 640.7 gives 640 pixels.
            pic = std::make_shared<BitmapData>(static_cast<int>(viewport_.width),
                                               static_cast<int>(viewport_.height), false, snapshotColor_);
        } catch (const Error&) {
            pic = nullptr;  // larger than a bitmap can be: the snapshot fails, as on a device
        }
    }
    auto deliver = [done = std::move(done), pic] {
        if (done) done(pic);
    };
    if (snapshotDelayMs_ > 0)
        clock_.setTimeout(snapshotDelayMs_, std::move(deliver));
    else
        clock_.post(std::move(deliver));
}

// The callback runs from the loop, never inside this call, even when the view is already disposed
// and the result is an error.
void SimWebView::evaluate(const String& script, std::function<void(ScriptResult)> done) {
    scripts_.push_back(script);
    if (disposed_) {
        clock_.post([done = std::move(done)] {
            if (done) done(ScriptResult{"", "the web view was disposed"});
        });
        return;
    }
    std::weak_ptr<SimWebView> weak = weak_from_this();
    clock_.post([weak, script, done = std::move(done)] {
        auto self = weak.lock();
        ScriptResult r = self ? self->runScript(script) : ScriptResult{"", "the web view is gone"};
        if (done) done(r);
    });
}

ScriptResult SimWebView::runScript(const String& script) {
    if (!scriptHandler_) return {"null", ""};
    return scriptHandler_(script);
}

void SimWebView::dispose() {
    if (disposed_) return;
    disposed_ = true;
    attached_ = false;
    actions_.push_back("dispose");
}

}  // namespace rt::sim
