/*
 * Drives one WebKitGTK view in a DesktopWindow and turns its signals into the runtime's location,
 * error, focus and completion events. Loads the host asks for are noted first (hostLoads_ for
 * addresses, hostHistory_ for back, forward and reload), so decide() lets them pass without a
 * LOCATION_CHANGING event, while the page's own navigations are offered to listeners. Scripts go
 * through evaluateRaw(), which holds them while that event is dispatched. Handlers keep a shared
 * reference while they dispatch, because a listener may dispose of the view; a null view_ marks
 * that state.
 */
#include "platform/desktop/web_view.h"

#include <cairo.h>

#include <algorithm>
#include <utility>

#include "platform/desktop/compat.h"
#include "platform/desktop/gobj.h"
#include "platform/desktop/page_channel.h"
#include "platform/desktop/window.h"
#include "runtime/display/bitmap_data.h"
#include "runtime/display/mouse_event.h"

namespace rt::desktop {

namespace {

// Host loads and the addresses WebKit reports may differ in escaping and in a trailing "/".
std::string comparable(std::string_view uri) {
    std::string s = percentDecoded(uri);
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// WebKit's getters give null when there is no address or title yet, and a std::string must not be
// built from null.
std::string str(const char* s) { return s ? s : ""; }

// Pages never reach the file system directly: every local file is served by the application's scheme.
bool isFileAddress(std::string_view uri) { return asciiLowered(std::string(uri.substr(0, 5))) == "file:"; }

// Only writes the log line; the caller is the one that drops the navigation.
void refusedFileAddress(const std::string& uri) {
    // The address may come from a page and be of any length, so only its first 512 bytes are
    // logged.
    std::string line = "web view: refused a navigation to a local file address: " + uri.substr(0, 512);
    // Control bytes, line breaks among them, become '?', so one address stays one log line. The
    // cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // count as below 0x20.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (rt::Platform::installed()) rt::platform().debugLog(line);
}

// Holds what an asynchronous WebKit call needs when it answers, whatever happened to the view meanwhile.
struct EvalCall {
    // May be empty, when the caller does not want the result; checked before the call.
    std::function<void(ScriptResult)> done;
};
struct PixelsCall {
    DesktopWebView::PixelsDone done;
};

}  // namespace

// The settings and the content manager are complete before the view is made, because the manager,
// the session and the related view can only be given at construction. Signals are connected once
// view_ is set, and the window learns of the view last, when it can already be laid out.
DesktopWebView::DesktopWebView(DesktopWindow& window, const WebViewConfig& config)
    : window_(&window),
      baseURI_(config.baseURI),
      pageText_(config.pageText),
      console_(config.console),
      pageAddresses_(config.pageAddresses) {
    WebKitSettings* settings = webkit_settings_new();
    // An empty string keeps WebKit's own user agent.
    if (!config.userAgent.empty()) webkit_settings_set_user_agent(settings, config.userAgent.c_str());
    // Pages come from the application's own scheme; "file:" is closed to them (and refused below).
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, config.consoleToStdout);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // The inspector needs the developer extras, so asking for it turns them on as well.
    webkit_settings_set_enable_developer_extras(settings, config.developerExtras || config.openInspector);
    // The console script runs in the application's own top-level pages before their scripts, and hands
    // what it sees to its relay in a world of its own, the only one with the handler.
    const std::vector<std::string> pages =
        console_ && pageAddresses_ ? pageAddresses_() : std::vector<std::string>{};
    // With no pages to watch content_ stays null and the view gets a default manager. The scripts
    // must not be added with an empty allow list either: WebKit takes that as every page.
    if (!pages.empty()) {
        content_ = webkit_user_content_manager_new();
        std::vector<std::string> allow;
        for (const auto& p : pages) allow.push_back(p + "*");
        std::vector<const char*> list;
        // The pointers are taken only after `allow` is complete: a later push_back could move its
        // strings and leave them dangling. WebKit expects the list to end with a null.
        for (const auto& a : allow) list.push_back(a.c_str());
        list.push_back(nullptr);
        // The null world is the page's own, where the first script can see the page's console; the
        // relay goes into kConsoleWorld.
        for (auto [source, world] : {std::pair{consoleScript(), static_cast<const char*>(nullptr)},
                                     std::pair{consoleRelayScript(), kConsoleWorld}}) {
            const std::string text(source);
            WebKitUserScript* script =
                world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                         list.data(), nullptr)
                      : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, list.data(),
                                               nullptr);
            webkit_user_content_manager_add_script(content_, script);
            // The manager holds its own reference to the script.
            webkit_user_script_unref(script);
        }
        webkit_user_content_manager_register_script_message_handler(content_, kConsoleChannel, kConsoleWorld);
        // The channel name is the signal's detail, so other handlers' messages do not arrive here.
        // Nothing can be missed by connecting now: the view that will use this manager does not
        // exist yet.
        g_signal_connect(content_, (std::string("script-message-received::") + kConsoleChannel).c_str(),
                         G_CALLBACK(&DesktopWebView::onConsoleMessage), this);
    }
    // A related view brings its network session along with its process.
    GObject* obj =
        config.processOf
            ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "related-view",
                                                 config.processOf, "user-content-manager", content_, nullptr))
        : config.session ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings,
                                                              "network-session", config.session,
                                                              "user-content-manager", content_, nullptr))
                         : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings,
                                                              "user-content-manager", content_, nullptr));
    // Keeps the view whose process is shared alive until this one's first load commits, or until
    // dispose() if that comes first.
    if (config.processOf) processOf_ = WEBKIT_WEB_VIEW(g_object_ref(config.processOf));
    g_object_unref(settings);
    // A new widget's reference is floating; sinking it makes it this object's own, the one
    // dispose() gives up at its end.
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(obj));
    // Shared by every script and snapshot call of this view, so that one cancel in dispose() ends
    // them all.
    cancel_ = g_cancellable_new();
    // These handlers get a bare `this`, which holds no reference; dispose() disconnects them by
    // that same pointer.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&DesktopWebView::onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&DesktopWebView::onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&DesktopWebView::onLoadFailed), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(&DesktopWebView::onUriChanged), this);
    g_signal_connect(view_, "create", G_CALLBACK(&DesktopWebView::onCreate), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&DesktopWebView::onProcessTerminated), this);
    g_signal_connect(view_, "notify::is-web-process-responsive",
                     G_CALLBACK(&DesktopWebView::onResponsiveChanged), this);
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "enter", G_CALLBACK(&DesktopWebView::onFocusEnter), this);
    g_signal_connect(focus, "leave", G_CALLBACK(&DesktopWebView::onFocusLeave), this);
    // The widget takes over the controller's reference, so there is no unref here.
    gtk_widget_add_controller(GTK_WIDGET(view_), focus);
    // Stays hidden until attach(), though it can load pages before that.
    gtk_widget_set_visible(GTK_WIDGET(view_), FALSE);
    window_->addWebView(this);
    // Needs view_ to be set. At a scale of 0.5, a viewport 800 stage pixels wide covers 400 in the
    // window, and a zoom of 0.5 lets the page still lay out at 800.
    setZoom(window_->scale());
    if (config.openInspector) {
        // The "attach" handler is connected before the inspector is shown. Its TRUE tells WebKit
        // that the request has been dealt with, which leaves the inspector in a window of its own.
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
        // Beside the game's window, never inside it: the page keeps its own size.
        g_signal_connect(inspector, "attach",
                         G_CALLBACK(+[](WebKitWebInspector*, gpointer) -> gboolean { return TRUE; }),
                         nullptr);
        webkit_web_inspector_show(inspector);
    }
}

DesktopWebView::~DesktopWebView() { dispose(); }

// The field is emptied before the unref, so a second call, from a later commit or from dispose(),
// does nothing.
void DesktopWebView::releaseProcessOf() {
    if (processOf_) g_object_unref(std::exchange(processOf_, nullptr));
}

// May be called more than once: explicitly, then again from the destructor. A null view_ means the
// rest has been done.
void DesktopWebView::dispose() {
    releaseProcessOf();
    if (!view_) return;
    // Pending scripts and snapshots now finish with a cancelled error. Their callbacks still run
    // later, but they work on their own heap records and not on this object.
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    cancel_ = nullptr;
    channel_.reset();
    // Comes before the load is stopped below, which would otherwise emit load signals into an
    // object that is being taken down.
    g_signal_handlers_disconnect_by_data(view_, this);
    // The manager is a separate object with its own handler connection, so disconnecting from the
    // view does not cover it.
    if (content_) {
        g_signal_handlers_disconnect_by_data(content_, this);
        webkit_user_content_manager_unregister_script_message_handler(content_, kConsoleChannel,
                                                                      kConsoleWorld);
        g_object_unref(std::exchange(content_, nullptr));
    }
    webkit_web_view_stop_loading(view_);
    if (window_) window_->removeWebView(this);
    // The last reference ends the web page; WebKit's process for it goes when the view is finalized.
    WebKitWebView* v = view_;
    // Cleared before the last unref, so that whatever runs during finalization already finds the
    // view disposed.
    view_ = nullptr;
    attached_ = false;
    g_object_unref(v);
}

// For a window that goes before its views: with window_ null, dispose() no longer calls
// removeWebView() on it and attach() refuses. The page itself lives on until dispose().
void DesktopWebView::windowGone() {
    window_ = nullptr;
    attached_ = false;
}

void DesktopWebView::setZoom(double zoom) {
    // The page lays out in stage pixels while the window shows the stage scaled down.
    if (view_ && zoom > 0) webkit_web_view_set_zoom_level(view_, zoom);
}

// Each of these runs on every frame end of a shown bridged view: only a change costs a relayout.
void DesktopWebView::setViewport(const Rect& r) {
    if (r == viewport_) return;
    viewport_ = r;
    if (window_) window_->relayout();
}

// Does nothing when already attached, so repeated calls cost no relayout. The flag is set before
// the relayout so that the window finds the view attached.
void DesktopWebView::attach() {
    if (!view_ || !window_ || attached_) return;
    attached_ = true;
    gtk_widget_set_visible(GTK_WIDGET(view_), TRUE);
    window_->relayout();
}

// Works without a window too; the page stays loaded and can be attached again.
void DesktopWebView::detach() {
    if (!view_ || !attached_) return;
    attached_ = false;
    gtk_widget_set_visible(GTK_WIDGET(view_), FALSE);
    if (window_) window_->relayout();
}

WebViewState DesktopWebView::state() const {
    WebViewState s;
    s.exists = view_ != nullptr;
    s.attached = attached_;
    // Stricter than `attached`: a view with an empty viewport, or one whose widget GTK has not
    // mapped, is attached but not visible.
    s.visible = view_ && attached_ && !viewport_.isEmpty() && gtk_widget_get_mapped(GTK_WIDGET(view_));
    s.url = location();
    return s;
}

// To be called just before the WebKit load it announces, so that decide() finds the address noted.
// Setting loading_ keeps onUriChanged() quiet about the address WebKit sets early.
void DesktopWebView::hostLoad(const std::string& uri) {
    // WebKit sets the address at once; the load reports it when it commits.
    loading_ = true;
    // A load that never reaches decide() would leave its note behind for good, so only the latest
    // eight are kept.
    hostLoads_.push_back(comparable(uri));
    while (hostLoads_.size() > 8) hostLoads_.pop_front();
}

// Each note lets one navigation through. Older notes go with the match, as those loads have been
// overtaken: with a, b, c noted, finding b leaves only c.
bool DesktopWebView::takeHostLoad(const std::string& uri) {
    if (hostLoads_.empty()) return false;  // the usual case, and no decoding of a long bridge address
    auto it = std::find(hostLoads_.begin(), hostLoads_.end(), comparable(uri));
    if (it == hostLoads_.end()) return false;
    hostLoads_.erase(hostLoads_.begin(), it + 1);
    return true;
}

// The script's result is dropped; only a failure is logged.
void DesktopWebView::runAddressScript(const String& script, const String&) {
    if (!view_) return;
    // load_uri ignores script addresses; the page runs the script as its own.
    evaluateRaw(toUtf8(script), [](ScriptResult r) {
        if (!r.ok() && rt::Platform::installed())
            rt::platform().debugLog("web view: script address failed: " + r.error);
    });
}

void DesktopWebView::loadAddress(const String& url) {
    if (!view_) return;
    std::string u = toUtf8(url);
    // Refused before hostLoad(), so no note is left behind for a load that never starts.
    if (isFileAddress(u)) return refusedFileAddress(u);
    hostLoad(u);
    webkit_web_view_load_uri(view_, u.c_str());
}

bool DesktopWebView::installPageChannel(const String& script) {
    if (!view_) return false;
    // Dropped first: the assignment below alone would build the new channel while the old one
    // still stood on the view.
    channel_.reset();
    std::vector<std::string> pages = pageAddresses_ ? pageAddresses_() : std::vector<std::string>{};
    // The callback may hold a bare `this` because channel_ belongs to this object and dispose()
    // resets it. The reference taken inside covers a message whose handling drops the last outside
    // one.
    channel_ =
        std::make_unique<PageChannel>(view_, script, pages, [this](const String& text, PageReply reply) {
            auto keep = shared_from_this();
            receivePageMessage(text, std::move(reply));
        });
    return true;
}

// Without a page channel the base class deals with the message. With one, `delivered` gets true
// only if the push script ran and its result was exactly the JSON "true"; a script error, a
// disposed view or any other result gives false.
void DesktopWebView::postToPage(const String& text, std::function<void(bool)> delivered) {
    if (!view_ || !channel_) return WebView::postToPage(text, std::move(delivered));
    evaluateRaw(
        PageChannel::pushScript(text),
        [delivered = std::move(delivered)](ScriptResult r) {
            if (delivered) delivered(r.ok() && r.json == "true");
        },
        PageChannel::kWorld);
}

void DesktopWebView::loadString(const String& text, const String& mimeType) {
    if (!view_) return;
    std::string body = toUtf8(text), mime = toUtf8(mimeType);
    std::string base = baseURI_.empty() ? "about:blank" : baseURI_;
    // WebKit asks about a string load under its base address, so that is what gets noted.
    hostLoad(base);
    if (mime.empty() || mime == "text/html") {
        // Only HTML goes through the pageText_ hook; other types are loaded as they are.
        if (pageText_) body = pageText_(std::move(body));
        webkit_web_view_load_html(view_, body.c_str(), base.c_str());
    } else {
        // g_bytes_new() copies the body, so the local string may go when this returns.
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        webkit_web_view_load_bytes(view_, bytes, mime.c_str(), "UTF-8", base.c_str());
        g_bytes_unref(bytes);
    }
}

String DesktopWebView::location() const {
    return view_ ? fromUtf8(str(webkit_web_view_get_uri(view_))) : String();
}

String DesktopWebView::title() const {
    return view_ ? fromUtf8(str(webkit_web_view_get_title(view_))) : String();
}

bool DesktopWebView::historyBack() {
    if (!view_ || !webkit_web_view_can_go_back(view_)) return false;
    // Counted before WebKit is asked, and only when there is an entry to go to, so that each count
    // is matched by one history navigation in decide().
    ++hostHistory_;
    webkit_web_view_go_back(view_);
    return true;
}

bool DesktopWebView::historyForward() {
    if (!view_ || !webkit_web_view_can_go_forward(view_)) return false;
    ++hostHistory_;
    webkit_web_view_go_forward(view_);
    return true;
}

bool DesktopWebView::historyBackEnabled() const { return view_ && webkit_web_view_can_go_back(view_); }

bool DesktopWebView::historyForwardEnabled() const { return view_ && webkit_web_view_can_go_forward(view_); }

// Gives the widget the keyboard focus, then for "top" or "bottom" moves the page's own focus to
// its first or last focusable element: with three matches, "bottom" takes l[2]. With any other
// direction the page keeps its own choice.
void DesktopWebView::assignFocus(const String& direction) {
    if (!view_) return;
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    const char* script = nullptr;
    if (direction == u"top")
        script =
            "(function(){var l=document.querySelectorAll('a[href],button,input,select,textarea,[tabindex]');"
            "if(l.length)l[0].focus();})()";
    else if (direction == u"bottom")
        script =
            "(function(){var l=document.querySelectorAll('a[href],button,input,select,textarea,[tabindex]');"
            "if(l.length)l[l.length-1].focus();})()";
    if (script) evaluateRaw(script, nullptr);
}

void DesktopWebView::onFocusEnter(GtkEventControllerFocus*, gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    auto keep = self->shared_from_this();
    FocusEvent e(FocusEvent::FOCUS_IN, false);
    rt::guarded([&] { self->dispatchEvent(e); });
}

void DesktopWebView::onConsoleMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    // Only strings are accepted, as the relay's message is parsed from text.
    if (!self->view_ || !value || !jsc_value_is_string(value)) return;
    GChars text(jsc_value_to_string(value));
    auto line = consoleLine(text ? text.get() : "");
    if (!line) return;
    auto keep = self->shared_from_this();
    // The console callback runs before the error event. Each is guarded separately, so an
    // exception in the first does not cost the second.
    rt::guarded([&] { self->console_(*line); });
    if (line->error) {
        ErrorEvent e(PAGE_SCRIPT_ERROR, line->message);
        rt::guarded([&] { self->dispatchEvent(e); });
    }
}

void DesktopWebView::onFocusLeave(GtkEventControllerFocus*, gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    auto keep = self->shared_from_this();
    FocusEvent e(FocusEvent::FOCUS_OUT, false);
    rt::guarded([&] { self->dispatchEvent(e); });
}

void DesktopWebView::reload() {
    if (!view_) return;
    // A process stuck in a script would never get to the reload: it is ended first, and the reload
    // starts a new one.
    if (!webkit_web_view_get_is_web_process_responsive(view_)) {
        // Set before the process is ended, so that onProcessTerminated() takes this end as
        // intended and raises no PAGE_PROCESS_GONE.
        endingProcess_ = true;
        webkit_web_view_terminate_web_process(view_);
    }
    // Lets the coming reload action pass decide() without asking the listeners.
    ++hostHistory_;
    webkit_web_view_reload(view_);
}

void DesktopWebView::stop() {
    if (view_) webkit_web_view_stop_loading(view_);
}

// ---- navigation notices ----------------------------------------------------------------------------

gboolean DesktopWebView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
    return static_cast<DesktopWebView*>(data)->decide(decision, type);
}

// True means the decision has been dealt with here; false leaves it to WebKit's default, which
// lets the navigation go on. The checks run in order: file addresses, the host's own navigations,
// then the listeners.
bool DesktopWebView::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return false;  // responses: WebKit's default
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    std::string uri = str(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // Where a server sent a load of any frame; the view's address is still the page's meanwhile.
    const bool redirect = webkit_navigation_action_is_redirect(action);
    // Tested before the host's notes, so a local file address is refused whoever asked for it,
    // redirects and new windows included.
    if (isFileAddress(uri)) {
        refusedFileAddress(uri);
        webkit_policy_decision_ignore(decision);
        return true;
    }

    if (!newWindow) {
        // Back, forward and reload carry no mark of who asked. With hostHistory_ at 1, the first
        // such action passes silently and the next, as from the page's history.back(), goes to the
        // listeners.
        if ((kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || kind == WEBKIT_NAVIGATION_TYPE_RELOAD) &&
            hostHistory_ > 0) {
            --hostHistory_;
            return false;
        }
        // A clicked link or a redirect is never the host's own request, so it goes to the
        // listeners even when its address equals a noted one, and the note is left in place.
        if (kind != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && !redirect && takeHostLoad(uri)) return false;
    }

    // WebKit cannot tell a frame's own navigation from the page's (no frame in the action, and the view
    // reports the main page's address either way): every navigation action counts as the main frame's,
    // a request for a new window as another frame's.
    auto keep = shared_from_this();
    LocationChangeEvent e(Event::LOCATION_CHANGING, fromUtf8(uri), location(), !newWindow, redirect);
    // The page's process waits for the decision: scripts the listeners run (the bridge's answers) leave
    // after it, in their order, instead of reaching the page ahead of it.
    ++holdingScripts_;
    rt::guarded([&] { dispatchEvent(e); });
    // A counter and not a flag: if a listener causes another decision inside this one, scripts
    // stay held until the outermost dispatch is over.
    --holdingScripts_;
    if (!view_) {  // disposed by a listener; the decision goes with the view
        // With view_ null these scripts do not run; evaluateRaw() answers each callback with "web
        // view disposed".
        sendHeldScripts();
        return true;
    }
    if (e.isDefaultPrevented()) {
        webkit_policy_decision_ignore(decision);
        sendHeldScripts();
        return true;
    }
    if (newWindow) {
        // A phone's web view has no second window: the page opens in this one.
        webkit_policy_decision_ignore(decision);
        // Noted, so that when WebKit asks again for this load decide() lets it through and the
        // listeners do not hear of the same address twice.
        hostLoad(uri);
        webkit_web_view_load_uri(view_, uri.c_str());
        sendHeldScripts();
        return true;
    }
    sendHeldScripts();
    return false;
}

// Null tells WebKit that no second view is made; requests for new windows are handled in decide().
GtkWidget* DesktopWebView::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void DesktopWebView::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    auto keep = self->shared_from_this();
    // The load that was under way will not finish in this process, and leaving the flag set would
    // silence onUriChanged().
    self->loading_ = false;
    // The flag excuses one end only, the one reload() caused. It is read and cleared only when the
    // reason is an API call, so a crash is still reported.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && std::exchange(self->endingProcess_, false)) return;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory"
                      : reason == WEBKIT_WEB_PROCESS_CRASHED             ? "it crashed"
                                                                         : "it was ended";
    ErrorEvent e(PAGE_PROCESS_GONE, why);
    rt::guarded([&] { self->dispatchEvent(e); });
}

void DesktopWebView::onResponsiveChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    // The signal comes for both changes; a process that has become responsive again raises no
    // event.
    if (!self->view_ || webkit_web_view_get_is_web_process_responsive(self->view_)) return;
    auto keep = self->shared_from_this();
    Event e(PAGE_UNRESPONSIVE);
    rt::guarded([&] { self->dispatchEvent(e); });
}

void DesktopWebView::onLoadChanged(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    auto keep = self->shared_from_this();
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->loading_ = true;
            self->failed_ = false;
            break;
        case WEBKIT_LOAD_COMMITTED: {
            // The page lives in the shared process now: the view that started it is no longer needed.
            self->releaseProcessOf();
            std::string uri = str(webkit_web_view_get_uri(v));
            // Remembered so that a later notify::uri with the same address is not reported a
            // second time.
            self->lastLocation_ = uri;
            LocationChangeEvent e(Event::LOCATION_CHANGE, fromUtf8(uri), fromUtf8(uri), true);
            rt::guarded([&] { self->dispatchEvent(e); });
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            self->loading_ = false;
            // WebKit also sends "finished" after a failed load; failed_ keeps COMPLETE from
            // following the error event.
            if (!self->failed_) {
                Event e(Event::COMPLETE);
                rt::guarded([&] { self->dispatchEvent(e); });
            }
            break;
        default:
            break;
    }
}

gboolean DesktopWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                      gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    // A load replaced by another, or stopped on purpose, is no failure of the page.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE;
    // Set before the dispatch, and cleared when the next load starts.
    self->failed_ = true;
    auto keep = self->shared_from_this();
    ErrorEvent e(ErrorEvent::ERROR, "cannot load " + str(uri) + ": " + errorText(error),
                 error ? error->code : 0);
    rt::guarded([&] { self->dispatchEvent(e); });
    return TRUE;  // no WebKit error page in the game's view
}

void DesktopWebView::onUriChanged(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<DesktopWebView*>(data);
    if (self->loading_ || !self->view_) return;  // a load reports its address when it commits
    std::string uri = str(webkit_web_view_get_uri(self->view_));
    // The property may be notified again without a new address, for instance after the commit that
    // reported it.
    if (uri == self->lastLocation_) return;
    self->lastLocation_ = uri;
    // A navigation inside the document (fragment, history state).
    auto keep = self->shared_from_this();
    LocationChangeEvent e(Event::LOCATION_CHANGE, fromUtf8(uri), fromUtf8(uri), true);
    rt::guarded([&] { self->dispatchEvent(e); });
}

// ---- script and pictures ---------------------------------------------------------------------------

void DesktopWebView::evaluate(const String& script, std::function<void(ScriptResult)> done) {
    evaluateRaw(toUtf8(script), std::move(done));
}

// The list is taken out before the loop, because evaluateRaw() puts scripts back into heldScripts_
// while an outer dispatch still holds them. They keep their order either way.
void DesktopWebView::sendHeldScripts() {
    auto held = std::exchange(heldScripts_, {});
    for (auto& h : held) evaluateRaw(h.script, std::move(h.done), h.world);
}

// Runs a script in the page's world when `world` is null, otherwise in the named one. While
// decide() dispatches, the script is queued with its callback and world; on a disposed view only
// the callback is answered.
void DesktopWebView::evaluateRaw(const std::string& script, std::function<void(ScriptResult)> done,
                                 const char* world) {
    if (holdingScripts_ > 0 && view_) {
        heldScripts_.push_back({script, std::move(done), world});
        return;
    }
    if (!view_) {
        // Posted and not called here, so that the callback does not run inside the caller, just as
        // with a real answer.
        if (done) rt::platform().clock().post([done] { done({"", "web view disposed"}); });
        return;
    }
    // The record is owned by the callback below, which takes it into a unique_ptr first and so
    // frees it on each path.
    auto* call = new EvalCall{std::move(done)};
    compat::evaluateScript(
        view_, script.data(), gssize(script.size()), cancel_,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<EvalCall> call(static_cast<EvalCall*>(data));
            GError* raw = nullptr;
            JSCValue* value = compat::evaluateScriptFinish(WEBKIT_WEB_VIEW(source), res, &raw);
            GErrorPtr error(raw);
            ScriptResult r;
            if (!value) {
                r.error = error ? errorText(error.get()) : "script failed";
            } else {
                GChars json(jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0));
                r.json = json && *json.get() ? json.get() : "null";  // undefined, functions: no JSON
                g_object_unref(value);
            }
            if (call->done) rt::guarded([&] { call->done(r); });
        },
        call, world);
}

// Hands `done` a texture, or null with a reason. The reason is empty when the view was disposed of
// or the call cancelled, which snapshot() takes as nothing to log.
void DesktopWebView::visiblePixels(PixelsDone done) {
    if (!view_) {
        if (done) rt::platform().clock().post([done] { done(nullptr, ""); });
        return;
    }
    auto* call = new PixelsCall{std::move(done)};
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancel_,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<PixelsCall> call(static_cast<PixelsCall*>(data));
            GError* raw = nullptr;
            GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &raw);
            GErrorPtr error(raw);
            std::string reason;
            if (!texture && error && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
                reason = errorText(error.get());
            else if (!texture && !error)
                reason = "no picture";
            if (call->done) rt::guarded([&] { call->done(texture, reason); });
            // Released right after `done` returns, so a receiver that wants the texture for longer
            // needs its own reference.
            if (texture) g_object_unref(texture);
        },
        call);
}

void DesktopWebView::snapshot(std::function<void(std::shared_ptr<BitmapData>)> userDone) {
    // Copied now: the viewport may change, or this object go, before the picture arrives.
    Rect viewport = viewport_;
    // One answer, whatever happens: WebKit's, or none (a failed picture) when it has not come in time.
    struct Once {
        std::function<void(std::shared_ptr<BitmapData>)> done;
        guint timeout = 0;
    };
    // Shared by the timer and the picture callback. Whichever comes first moves `done` out, so the
    // later one finds it empty and does nothing.
    auto once = std::make_shared<Once>();
    once->done = std::move(userDone);
    auto done = [once](std::shared_ptr<BitmapData> bmp) {
        // Stops the timer when the picture wins. An id of 0 means it has already fired, and a
        // removed source must not be removed again.
        if (once->timeout) g_source_remove(once->timeout);
        once->timeout = 0;
        auto d = std::move(once->done);
        once->done = nullptr;
        if (d) d(std::move(bmp));
    };
    // The timer gets its own heap copy of the shared pointer; the destroy notify frees it both
    // when the timer fires and when it is removed early. Firing zeroes `timeout` first, because
    // returning G_SOURCE_REMOVE already ends the source.
    once->timeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 5000,
        [](gpointer data) -> gboolean {
            auto& o = *static_cast<std::shared_ptr<Once>*>(data);
            o->timeout = 0;
            if (rt::Platform::installed()) rt::platform().debugLog("web view: snapshot: no picture in time");
            auto d = std::move(o->done);
            o->done = nullptr;
            if (d) rt::guarded([&] { d(nullptr); });
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Once>(once),
        [](gpointer data) { delete static_cast<std::shared_ptr<Once>*>(data); });
    visiblePixels([viewport, done = std::move(done)](GdkTexture* texture, const std::string& error) {
        std::shared_ptr<BitmapData> bmp;
        if (texture) {
            int tw = 0, th = 0;
            auto pixels = compat::downloadTexture(texture, tw, th);
            // The bitmap takes the viewport's size in whole stage pixels, 320.4 giving 320. An
            // empty viewport falls back to the texture's own size.
            int w = int(std::lround(viewport.width)), h = int(std::lround(viewport.height));
            if (w <= 0 || h <= 0) w = tw, h = th;
            // A size BitmapData will not take ends as a null picture for the caller, not as an
            // exception inside WebKit's callback.
            try {
                bmp = std::make_shared<BitmapData>(w, h, true, 0);
            } catch (const std::exception&) {
                bmp = nullptr;
            }
            if (bmp && tw > 0 && th > 0) {
                // The widget shows the viewport scaled to the window; the picture is at viewport size.
                cairo_surface_t* src =
                    cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, tw, th, tw * 4);
                // Draws straight into the bitmap's memory, so there is no copy afterwards; its own
                // stride is used because rows may be wider than w * 4.
                cairo_surface_t* dst = cairo_image_surface_create_for_data(
                    reinterpret_cast<unsigned char*>(bmp->data()), CAIRO_FORMAT_ARGB32, w, h, bmp->stride());
                cairo_t* cr = cairo_create(dst);
                // A 400 by 300 texture for an 800 by 600 viewport is drawn at a scale of 2 both
                // ways.
                cairo_scale(cr, double(w) / tw, double(h) / th);
                cairo_set_source_surface(cr, src, 0, 0);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
                // SOURCE replaces the pixels, alpha included, where the default operator would
                // blend them over what is there.
                cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                cairo_paint(cr);
                cairo_destroy(cr);
                // Cairo may still hold drawing back; the flush puts it into the bitmap's memory
                // before that is read. The surfaces only borrow `pixels` and the bitmap, so they
                // are destroyed while both exist.
                cairo_surface_flush(dst);
                cairo_surface_destroy(dst);
                cairo_surface_destroy(src);
                // The pixels were written past the bitmap's own methods, so it has to be told of
                // the change.
                bmp->pixelsChanged();
            }
        } else if (!error.empty() && rt::Platform::installed()) {
            rt::platform().debugLog("web view: snapshot failed: " + error);
        }
        done(bmp);
    });
}

}  // namespace rt::desktop
