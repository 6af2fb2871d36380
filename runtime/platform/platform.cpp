/*
 * Holds the platform rules that do not depend on a device: which platform is current, how log
 * lines are written, where uncaught errors go, and how keys, activation and quitting are handled.
 * Calls into listeners go through guarded(), which turns an exception into a report to the
 * Application, so one failing listener does not stop the steps after it. Ending a run passes
 * through finishRun, which writes the stores before endRun. Notices that must not run inside their
 * caller are posted to the clock.
 */
#include "runtime/platform/platform.h"

#include <algorithm>
#include <cstdio>

#include "runtime/display/stage.h"
#include "runtime/events/event.h"
#include "runtime/events/keyboard_event.h"

namespace rt {

namespace {
// Not owned: whoever installs a platform must install another or null before destroying it.
Platform* g_platform = nullptr;
}

Platform& Platform::current() {
    if (!g_platform) {
        std::fputs("pelmo: no platform installed\n", stderr);
        std::abort();
    }
    return *g_platform;
}

// Makes text fit one log line: line feeds and control characters become visible escapes, and a
// long line is cut with a note of how much was left out.
std::string logLine(std::string_view s) {
    static const char* hex = "0123456789abcdef";
    auto escape = [&](std::string& out, unsigned code) {
        out += "\\u00";
        out += hex[code >> 4];
        out += hex[code & 0xF];
    };
    std::string out;
    // The extra 64 bytes hold the cut note: 24 characters of fixed text and at most 20 digits for
    // a 64-bit count.
    out.reserve(std::min(s.size(), kMaxLogLine) + 64);
    // The longest prefix of whole characters whose written form fits: where a cut goes.
    std::size_t fitOut = 0, fitIn = 0;
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // UTF-8 continuation bytes have the form 10xxxxxx. Skipping them records cut points only
        // where a character starts, so a cut does not split one.
        if ((c & 0xC0) != 0x80 && out.size() <= kMaxLogLine) {
            fitOut = out.size();
            fitIn = i;
        }
        if (out.size() > kMaxLogLine + 8) break;  // well past a character's length: nothing more fits
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            escape(out, c);
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            escape(out, static_cast<unsigned char>(s[++i]));  // U+0080..U+009F, the C1 controls
        } else {
            out += char(c);
        }
    }
    // The note counts input bytes, not written ones: a 1500-byte line cut at input byte 1000
    // reports 500 more bytes.
    if (i < s.size() || out.size() > kMaxLogLine) {
        out.resize(fitOut);
        out += " [line cut: " + std::to_string(s.size() - fitIn) + " more bytes]";
    }
    return out;
}

bool Platform::installed() { return g_platform != nullptr; }
void Platform::install(Platform* p) { g_platform = p; }

std::string UncaughtErrorEvent::text() const {
    if (!error) return "null";
    try {
        // Rethrowing is how the held exception's type is found. Thrown events and plain values are
        // accepted as well as errors.
        std::rethrow_exception(error);
    } catch (const rt::Error& e) {
        return e.toString();
    } catch (const rt::Event& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return std::string("Error: ") + e.what();
    } catch (const rt::Value& v) {
        return v.toUtf8();
    } catch (...) {
        return "Error: unknown exception";
    }
}

void Application::setDescriptor(String id, String name, String version) {
    id_ = std::move(id);
    name_ = std::move(name);
    version_ = std::move(version);
}

void Application::exit(int code) {
    if (exitAsked_) return;
    exitAsked_ = code;
    Platform* p = &platform_;
    // Posting lets the code that asked for the exit finish first. The platform is held by plain
    // pointer, so it must outlive the posted work.
    p->clock().post([p, code] { p->finishRun(code); });
}

void Application::reportUncaught(std::exception_ptr error) {
    UncaughtErrorEvent ev(error);
    auto& p = Platform::current();
    if (!hasEventListener(UncaughtErrorEvent::UNCAUGHT_ERROR)) {
        p.debugLog("uncaught error: " + ev.text());
        return;
    }
    try {
        dispatchEvent(ev);
    } catch (...) {
        // An exception from the handler is logged together with the original and not dispatched
        // again, which could repeat without end.
        UncaughtErrorEvent inner(std::current_exception());
        p.debugLog("error in the uncaught-error handler: " + inner.text() + " (while handling: " + ev.text() +
                   ")");
    }
}

// Runs fn and does not let its exception out. The rest of fn is lost, but the caller carries on,
// so steps that must not affect each other need separate calls.
void guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        if (Platform::installed()) return Platform::current().app().reportUncaught(std::current_exception());
        // Nowhere to funnel it (a process tearing down, a test without a platform): still never silent.
        UncaughtErrorEvent e(std::current_exception());
        std::fprintf(stderr, "pelmo: uncaught error with no platform installed: %s\n",
                     logLine(e.text()).c_str());
    }
}

// ---- web view addresses -----------------------------------------------------------------------------

std::optional<String> WebView::scriptOfAddress(StringView url) {
    // Trims control characters as well as spaces, since every code unit up to the space counts as
    // blank.
    auto blank = [](char16_t c) { return c <= u' '; };
    std::size_t from = 0, to = url.size();
    while (from < to && blank(url[from])) ++from;
    while (to > from && blank(url[to - 1])) --to;
    constexpr std::u16string_view scheme = u"javascript:";
    if (to - from < scheme.size()) return std::nullopt;
    for (std::size_t k = 0; k < scheme.size(); ++k)
        if (asciiLower(url[from + k]) != scheme[k]) return std::nullopt;
    // For " JavaScript:foo()" from is 1 and to is 17; the scheme takes 11 characters, so the body
    // is the 5 from index 12.
    StringView body = url.substr(from + scheme.size(), to - from - scheme.size());
    // Without escapes or surrogates the bytes would come back as the same text (the bridge's scripts).
    bool plain = true;
    for (char16_t c : body) plain &= c != u'%' && (c < 0xD800 || c > 0xDFFF);
    if (plain) return String(body);
    // Decoding works on UTF-8 bytes because one character can span several escapes, as %C3%A9
    // does.
    return fromUtf8(percentDecoded(toUtf8(body)));
}

bool WebView::openPageChannel(const String& script, PageMessageHandler onMessage) {
    // Stored before installing, so a message that arrives during installation already finds its
    // handler.
    pageChannel_ = std::move(onMessage);
    return installPageChannel(script);
}

void WebView::sendToPage(const String& text, std::function<void(bool)> delivered) {
    postToPage(text, std::move(delivered));
}

bool WebView::installPageChannel(const String&) { return false; }

void WebView::postToPage(const String&, std::function<void(bool)> delivered) {
    // The failure is reported through the clock, so the callback does not run inside sendToPage.
    if (delivered) platform().clock().post([delivered = std::move(delivered)] { delivered(false); });
}

// A message nobody takes still gets its reply: the page side waits for one.
void WebView::receivePageMessage(const String& text, PageReply reply) {
    if (!pageChannel_) {
        if (reply) reply(u"{}");
        return;
    }
    auto handler = pageChannel_;  // a handler may open the channel again while it runs
    handler(text, std::move(reply));
}

void WebView::loadURL(const String& url) {
    if (auto script = scriptOfAddress(url))
        runAddressScript(*script, url);
    else
        loadAddress(url);
}

// ---- the device's rules ----------------------------------------------------------------------------

void Platform::deliverKey(KeyboardEvent& e) {
    // Both dispatches share one event, so either side can prevent the default. Stopping
    // propagation on the stage does not hide the key from the application, because dispatchEvent
    // clears the stop flags.
    guarded([&] { stage().dispatchKey(e); });
    guarded([&] { app().dispatchEvent(e); });
}

bool Platform::pressKey(unsigned keyCode, unsigned charCode) {
    KeyboardEvent down(KeyboardEvent::KEY_DOWN, keyCode, charCode);
    deliverKey(down);
    bool proceed = !down.isDefaultPrevented();
    // Exit only posts the end of the run, so the key-up below is still delivered. The result
    // depends on the key-down alone.
    if (proceed && keyCode == Keyboard::BACK) app().exit(0);
    KeyboardEvent up(KeyboardEvent::KEY_UP, keyCode, charCode);
    deliverKey(up);
    return proceed;
}

bool Platform::setActive(bool active) {
    if (app().active() == active) return false;
    // Set before the notice, so listeners read the new state and a nested call with the same value
    // returns false.
    app().active_ = active;
    Event e(active ? Event::ACTIVATE : Event::DEACTIVATE);
    guarded([&] { app().dispatchEvent(e); });
    return true;
}

bool Platform::requestQuit(bool force) {
    if (runEnded()) return true;
    if (inExiting_) return false;  // a listener of the notice asked again
    inExiting_ = true;
    Event e(Event::EXITING, false, true);
    // Listeners are told even when force is set; force only overrides their refusal. As guarded()
    // lets no listener exception out, inExiting_ is reset afterwards.
    guarded([&] { app().dispatchEvent(e); });
    inExiting_ = false;
    if (e.isDefaultPrevented() && !force) return false;
    finishRun(0);
    return true;
}

void Platform::finishRun(int code) {
    if (runEnded()) return;
    // Stores are written while the run still counts as running; a failed write is reported and the
    // run ends all the same.
    guarded([&] { stores().writeAll(); });
    endRun(code);
}

void Platform::announceNetworkChange() {
    guarded([&] {
        Event e(Event::NETWORK_CHANGE);
        device().dispatchEvent(e);
    });
    // A second event in its own guard, so the application hears of the change even if a device
    // listener throws.
    guarded([&] {
        Event e(Event::NETWORK_CHANGE);
        app().dispatchEvent(e);
    });
}

void LocalStore::postFlushNotice(Clock& clock, std::weak_ptr<LocalStore> store, bool ok) {
    clock.post([store = std::move(store), ok] {
        // The weak handle means a store released before the notice comes due gets none; once
        // locked, it stays alive through the dispatch.
        auto self = store.lock();
        if (!self) return;
        StatusEvent ev(StatusEvent::NET_STATUS,
                       ok ? u"SharedObject.Flush.Success" : u"SharedObject.Flush.Failed",
                       ok ? u"status" : u"error");
        self->dispatchEvent(ev);
    });
}

}  // namespace rt
