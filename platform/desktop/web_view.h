// The web view service over WebKitWebView. The widget lives in the window's overlay for its whole life;
// attaching shows it at its viewport and detaching hides it, so a detached page keeps running at full
// speed (WebKit throttles a view that is not in a window at all).
#pragma once

#include <webkit/webkit.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/page_console.h"
#include "runtime/platform/platform.h"

namespace rt::desktop {

class DesktopWindow;
class PageChannel;

struct WebViewConfig {
    std::string userAgent;  // empty: WebKit's own
    WebKitNetworkSession* session = nullptr;
    std::string baseURI;  // of loadString text
    bool consoleToStdout = false;
    // A view whose web process the new one shares (one already starting); held until the first commit.
    WebKitWebView* processOf = nullptr;
    // What a text shown as a page becomes before it is loaded (the page token of the run put in).
    std::function<std::string(std::string)> pageText;
    // Where the pages' console messages and uncaught errors go, one line each; none: nowhere. Uncaught
    // errors also raise WebView::PAGE_SCRIPT_ERROR on the view.
    std::function<void(const ConsoleLine&)> console;
    bool developerExtras = false;  // WebKit's inspector, from the page's context menu
    bool openInspector = false;    // the inspector, in a window of its own beside the shell's
    // The address prefixes of the application's own pages, asked when the page channel opens.
    std::function<std::vector<std::string>()> pageAddresses;
};

// What automation reports about a view.
struct WebViewState {
    bool exists = false, attached = false, visible = false;
    String url;
};

class DesktopWebView : public WebView, public std::enable_shared_from_this<DesktopWebView> {
public:
    DesktopWebView(DesktopWindow& window, const WebViewConfig& config);
    ~DesktopWebView() override;

    Rect viewport() const override { return viewport_; }
    void setViewport(const Rect& screenPixels) override;
    bool attached() const override { return attached_; }
    void attach() override;
    void detach() override;
    void loadString(const String& text, const String& mimeType) override;
    String location() const override;
    String title() const override;
    bool historyBack() override;
    bool historyForward() override;
    bool historyBackEnabled() const override;
    bool historyForwardEnabled() const override;
    void assignFocus(const String& direction) override;
    void reload() override;
    void stop() override;
    void snapshot(std::function<void(std::shared_ptr<BitmapData>)> done) override;
    // What the view shows now, asked of WebKit: its visible area in device pixels. The texture is lent
    // for the call only; it is null with an empty error when the view went away meanwhile.
    using PixelsDone = std::function<void(GdkTexture* texture, const std::string& error)>;
    void visiblePixels(PixelsDone done);
    void evaluate(const String& script, std::function<void(ScriptResult)> done) override;
    void dispose() override;

    bool disposed() const { return !view_; }
    GtkWidget* widget() const { return GTK_WIDGET(view_); }
    WebViewState state() const;
    void setZoom(double zoom);
    void windowGone();  // the window is being destroyed first

protected:
    void loadAddress(const String& url) override;
    void runAddressScript(const String& script, const String& url) override;
    bool installPageChannel(const String& script) override;
    void postToPage(const String& text, std::function<void(bool)> delivered) override;

private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
    static void onUriChanged(GObject*, GParamSpec*, gpointer);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
    static void onResponsiveChanged(GObject*, GParamSpec*, gpointer);
    static void onFocusEnter(GtkEventControllerFocus*, gpointer);
    static void onFocusLeave(GtkEventControllerFocus*, gpointer);
    static void onConsoleMessage(WebKitUserContentManager*, JSCValue*, gpointer);
    bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void hostLoad(const std::string& uri);
    bool takeHostLoad(const std::string& uri);
    // In the page's own world, or in the script world named.
    void evaluateRaw(const std::string& script, std::function<void(ScriptResult)> done,
                     const char* world = nullptr);
    void releaseProcessOf();
    void sendHeldScripts();

    DesktopWindow* window_;
    WebKitWebView* view_ = nullptr;
    WebKitWebView* processOf_ = nullptr;
    GCancellable* cancel_ = nullptr;
    std::string baseURI_;
    std::function<std::string(std::string)> pageText_;
    std::function<void(const ConsoleLine&)> console_;
    WebKitUserContentManager* content_ = nullptr;  // ours, when the pages' console is passed on
    Rect viewport_;
    bool attached_ = false;
    bool loading_ = false, failed_ = false;
    bool endingProcess_ = false;  // reload() ends a process that does not answer: no crash of the page
    std::string lastLocation_;
    // Navigations the host started itself: a device's web view tells its host of page navigations only.
    std::deque<std::string> hostLoads_;
    int hostHistory_ = 0;
    // Scripts run while a navigation is being decided wait for the decision (see decide()).
    int holdingScripts_ = 0;
    struct HeldScript {
        std::string script;
        std::function<void(ScriptResult)> done;
        const char* world;
    };
    std::vector<HeldScript> heldScripts_;
    std::function<std::vector<std::string>()> pageAddresses_;
    std::unique_ptr<PageChannel> channel_;
};

}  // namespace rt::desktop
