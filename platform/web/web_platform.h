// The device inside a browser page: the page's canvas and input, frames for web views, the browser's
// timers and animation frames, IndexedDB, audio elements, fetch, and the hosting page's functions.
// Files live in the page's memory and mirror the site the build is served from: the application package
// beside the build, with the game folder prepared there by the build step (no preparation in the page).
// There are no native extensions: every adapter finds its extension absent.
//
//   rt::web::WebPlatform p(options);    // installs nothing yet
//   rt::Platform::install(&p);
//   p.start();                           // animation frames and input from now on
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/common/real_files.h"
#include "platform/web/canvas_renderer.h"
#include "platform/web/web_clock.h"
#include "platform/web/web_media.h"
#include "platform/web/web_page_script.h"
#include "platform/web/web_stores.h"
#include "runtime/display/stage.h"
#include "runtime/platform/platform.h"

namespace rt::web {

// Where the page keeps its files (in memory) and which of them stand for the site's.
struct WebFolders {
    static constexpr const char* kSite = "/pelmo/site";               // the application package, as served
    static constexpr const char* kPrepared = "/pelmo/site/prepared";  // the prepared game, as served
    static constexpr const char* kStorage = "/pelmo/storage";
    static constexpr const char* kDocuments = "/pelmo/documents";
    static constexpr const char* kTemp = "/pelmo/temp";
};

struct WebOptions {
    std::string canvasId = "pelmo-canvas";
    std::string descriptorId = "pelmo";
    std::string descriptorName = "Pelmo";
    std::string descriptorVersion = "1.0.0";
};

class WebPlatform;

// A browser's description: no operating system of its own to tell, one connection while the browser is
// online (reported as "wifi", the kind the game asks for), the browser's user agent.
class WebDevice : public Device {
public:
    String os() const override { return u"Web browser"; }
    String manufacturer() const override { return u"Pelmo Web"; }
    String playerType() const override { return u"PlugIn"; }
    String version() const override { return u"WEB 1,0,0,0"; }
    String cpuArchitecture() const override { return u"wasm32"; }
    double totalMemory() const override;
    bool supportsTouch() const override { return touch_; }
    bool networkInfoSupported() const override { return true; }
    std::vector<NetworkInterface> networkInterfaces() const override;
    String userAgent() const override { return userAgent_; }
    // The list from now on, in place of the browser's online state (automation).
    void setInterfaces(std::vector<NetworkInterface> list) { given_ = std::move(list); }

private:
    friend class WebPlatform;
    String userAgent_;
    bool touch_ = false;
    bool online_ = true;
    std::optional<std::vector<NetworkInterface>> given_;
};

class WebExtensions : public Extensions {
public:
    std::shared_ptr<ExtensionContext> createContext(const String&, const String&) override { return nullptr; }
};

class WebPlatform : public Platform {
public:
    explicit WebPlatform(WebOptions options);
    ~WebPlatform() override;
    WebPlatform(const WebPlatform&) = delete;
    WebPlatform& operator=(const WebPlatform&) = delete;

    WebClock& clock() override { return clock_; }
    Stage& stage() override { return *stage_; }
    std::shared_ptr<WebView> createWebView() override;
    common::RealFiles& files() override { return files_; }
    WebStores& stores() override { return stores_; }
    WebAudio& audio() override { return audio_; }
    WebHttp& http() override { return http_; }
    Application& app() override { return app_; }
    WebDevice& device() override { return device_; }
    WebExtensions& extensions() override { return extensions_; }
    const TextMeasurer& text() const override { return text_; }
    const Renderer& renderer() const override { return renderer_; }
    void debugLog(std::string_view line) override;
    // A new browser window, never with access back to this page.
    void openURL(const String& url, const String& window = u"_blank") override;
    void setClipboardText(const String& text) override;
    String clipboardText() const override { return clipboard_; }
    std::optional<String> decodeCharset(std::string_view bytes, const String& charset) const override;
    String toLowerCase(StringView text) const override;
    WebPageScript* pageScript() override { return &page_; }

    // Animation frames and input from now on.
    void start();
    // Whether the run has ended (the page stays, drawing nothing more).
    bool ended() const { return ended_; }

    // What the page reports (the bindings call these).
    void animationFrame(double timeMs);
    void pointer(int kind, double x, double y);
    bool key(bool down, unsigned keyCode, unsigned charCode, bool ctrl, bool alt, bool shift);
    void resized(double width, double height);
    void networkChanged();
    void pageHidden();

private:
    bool runEnded() const override { return ended_; }
    void endRun(int code) override;

    WebOptions options_;
    WebClock clock_;
    std::shared_ptr<Stage> stage_;
    common::RealFiles files_;
    WebStores stores_;
    WebAudio audio_;
    WebHttp http_;
    Application app_;  // a page cannot close itself: at the end of a run it stops drawing
    WebDevice device_;
    WebExtensions extensions_;
    CanvasTextMeasurer text_;
    CanvasRenderer renderer_;
    WebPageScript page_;
    String clipboard_;
    double lastFrame_ = -1e9;
    bool ended_ = false;
};

}  // namespace rt::web
