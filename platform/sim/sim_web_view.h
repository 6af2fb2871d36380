// A scripted web view: it records what the host loads and lets the test play the page.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::sim {

class SimClock;

class SimWebView : public WebView, public std::enable_shared_from_this<SimWebView> {
public:
    explicit SimWebView(SimClock& clock) : clock_(clock) {}

    // ---- WebView ----
    Rect viewport() const override { return viewport_; }
    void setViewport(const Rect& r) override;
    bool attached() const override { return attached_; }
    void attach() override;
    void detach() override;
    // Recorded; on the loop the location becomes "about:blank" and COMPLETE follows.
    void loadString(const String& text, const String& mimeType) override;
    String location() const override { return location_; }
    String title() const override { return title_; }
    bool historyBack() override;
    bool historyForward() override;
    bool historyBackEnabled() const override;
    bool historyForwardEnabled() const override;
    // Recorded ("assignFocus <direction>"); the view gains the focus (FOCUS_IN) unless it has it.
    void assignFocus(const String& direction) override;
    void reload() override;
    void stop() override;
    void snapshot(std::function<void(std::shared_ptr<BitmapData>)> done) override;
    void evaluate(const String& script, std::function<void(ScriptResult)> done) override;
    void dispose() override;

    // ---- test side ----
    // The page's process ends, as a crash would end it: PAGE_PROCESS_GONE with `why`.
    void endPageProcess(const std::string& why);
    // The page stops answering, as one stuck in a script does: PAGE_UNRESPONSIVE.
    void stopResponding();
    // An error no script of the page caught: PAGE_SCRIPT_ERROR with `text`.
    void scriptError(const std::string& text);
    struct Load {
        enum class Kind { URL, String } kind;
        String text;      // the address, or the loaded text
        String mimeType;  // for strings
    };
    const std::vector<Load>& loads() const { return loads_; }
    std::vector<String> loadedURLs() const;  // the addresses of every loadURL, javascript: ones included
    // What was evaluated: the scripts of javascript: addresses (decoded), evaluate()'s texts.
    const std::vector<String>& scripts() const { return scripts_; }
    // What was done to the view, one line each: "attach", "detach", "viewport 0,0,640,960", "stop",
    // "dispose".
    const std::vector<std::string>& actions() const { return actions_; }
    void clearLog();

    bool visible() const { return attached_ && !disposed_ && !viewport_.isEmpty(); }
    bool disposed() const { return disposed_; }
    std::size_t historyLength() const { return history_.size(); }

    // The page asks for a navigation (as a link or location.href would). Raises LOCATION_CHANGING; unless
    // it is cancelled, a main-frame navigation becomes the location and LOCATION_CHANGE, then COMPLETE,
    // follow. Runs now; listener errors reach the uncaught-error funnel. True when it went ahead.
    bool navigate(const String& url, const String& sourceUrl, bool mainFrame = true);
    // The current page sets its own address (a bridge message, for example).
    bool pageNavigate(const String& url) { return navigate(url, location_, true); }
    // A server answers a load of some frame of the current page with a redirect to the address.
    bool redirectTo(const String& url);
    // Raises COMPLETE (a page that finished loading something itself).
    void complete();
    void setTitle(String t) { title_ = std::move(t); }
    // The keyboard focus goes elsewhere (FOCUS_OUT when the view had it); detaching does the same.
    void loseFocus();
    bool focused() const { return focused_; }

    // Answers scripts (javascript: addresses and evaluate). Without one, every script gives "null".
    using ScriptHandler = std::function<ScriptResult(const String& script)>;
    void setScriptHandler(ScriptHandler h) { scriptHandler_ = std::move(h); }
    // What snapshot() delivers; by default an opaque bitmap of the viewport's size in snapshotColor.
    void setSnapshotProvider(std::function<std::shared_ptr<BitmapData>()> p) {
        snapshotProvider_ = std::move(p);
    }
    void setSnapshotColor(std::uint32_t argb) { snapshotColor_ = argb; }
    // The picture arrives this long after the request (as WebKit's does, frames later); 0: on the loop.
    void setSnapshotDelay(double ms) { snapshotDelayMs_ = ms; }

    // The page channel, played by the test: the page side given to the view (empty until opened), a
    // message the page side sends (its reply, or nullopt while none has come), what the host sent it.
    const String& pageChannelScript() const { return pageChannelScript_; }
    std::optional<String> sendFromPage(const String& text);
    const std::vector<String>& sentToPage() const { return sentToPage_; }
    // Whether the page shown now carries the channel's page side (a foreign page does not): what the host
    // sends is delivered only then.
    void setPageHasChannel(bool has) { pageHasChannel_ = has; }

protected:
    // Both recorded. A script address's script goes to the script handler on the loop; any other address
    // is a navigation, run on the loop like a page's own (LOCATION_CHANGE and COMPLETE).
    void loadAddress(const String& url) override;
    void runAddressScript(const String& script, const String& url) override;
    bool installPageChannel(const String& script) override;
    void postToPage(const String& text, std::function<void(bool)> delivered) override;

private:
    void go(const String& url, bool addToHistory);
    ScriptResult runScript(const String& script);

    SimClock& clock_;
    Rect viewport_;
    bool attached_ = false;
    bool disposed_ = false;
    bool focused_ = false;
    String location_;
    String title_;
    std::vector<String> history_;
    std::size_t historyPos_ = 0;  // index of the current page in history_ (when not empty)
    std::vector<Load> loads_;
    std::vector<String> scripts_;
    std::vector<std::string> actions_;
    ScriptHandler scriptHandler_;
    std::function<std::shared_ptr<BitmapData>()> snapshotProvider_;
    std::uint32_t snapshotColor_ = 0xFFFFFFFF;
    double snapshotDelayMs_ = 0;
    String pageChannelScript_;
    std::vector<String> sentToPage_;
    bool pageHasChannel_ = true;
};

}  // namespace rt::sim
