// The real device on the Linux desktop: GTK 4 window, WebKitGTK web views, GStreamer sound, libsoup HTTP,
// GIO network monitoring, real files and SQLite stores, all on one GLib main loop.
//
//   rt::desktop::DesktopPlatform p(options);   // throws std::runtime_error (no display, bad options)
//   rt::Platform::install(&p);
//   ... build the application ...
//   return p.run();                            // until a normal close or a quit
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/real_files.h"
#include "platform/common/sqlite_stores.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/http.h"
#include "platform/desktop/loop_clock.h"
#include "platform/desktop/notifications.h"
#include "platform/desktop/profiles.h"
#include "platform/desktop/secrets.h"
#include "platform/desktop/sound.h"
#include "platform/desktop/web_view.h"
#include "runtime/platform/platform.h"

typedef struct _GMainLoop GMainLoop;
typedef struct _GNetworkMonitor GNetworkMonitor;
typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace rt::desktop {

class DesktopPlatform;
class DesktopWindow;
class SignalWatch;

struct DesktopOptions {
    std::filesystem::path appDir;   // the application package (install folder)
    std::filesystem::path dataDir;  // everything written goes below it; empty: XDG folders of descriptorId
    std::string device = "desktop";
    std::optional<ScreenSize> screen;  // overrides the profile's screen size
    std::filesystem::path logFile;     // debug-log lines also go here
    std::string network = "os";        // os | wifi | mobile | none
    std::string descriptorId = "pelmo";
    std::string descriptorName = "Pelmo";
    std::string descriptorVersion = "1.0.0";
    bool webConsole = false;  // the pages' console messages to stdout, as WebKit writes them
    // A maker's run: the pages' console messages and errors also on stderr, WebKit's inspector at hand.
    bool dev = false;
    bool inspect = false;    // the inspector opened beside the window
    bool showWindow = true;  // present the window at construction
};

// The folders of a run: with a data folder, storage, documents and temp are below it; without one, the
// XDG data and cache folders of the descriptor id and the user's documents folder.
common::FileRoots desktopRoots(const DesktopOptions& o);

class DesktopDevice : public Device {
public:
    String os() const override { return fromUtf8(profile_.os); }
    String manufacturer() const override { return fromUtf8(profile_.manufacturer); }
    String playerType() const override { return u"Desktop"; }
    String version() const override { return fromUtf8(profile_.runtimeVersion); }
    String cpuArchitecture() const override { return fromUtf8(profile_.cpuArchitecture); }
    double totalMemory() const override;  // resident bytes of this process
    bool supportsTouch() const override { return profile_.touch; }
    bool networkInfoSupported() const override { return profile_.networkInfo; }
    std::vector<NetworkInterface> networkInterfaces() const override { return interfaces_; }
    String userAgent() const override { return fromUtf8(userAgent_); }
    // Replaces the interface list; the OS list is not followed any more afterwards. Announcing the change
    // is the caller's (Platform::announceNetworkChange).
    void setInterfaces(std::vector<NetworkInterface> list) {
        followOs_ = false;
        interfaces_ = std::move(list);
    }

private:
    friend class DesktopPlatform;
    DeviceProfile profile_;
    std::string userAgent_;
    std::vector<NetworkInterface> interfaces_;
    bool followOs_ = false;  // the OS list is read again on each of its changes
};

// The iOS network-interface extension of the iphone and ipad profiles: the list the device keeps.
class DesktopNetworkInfo : public NetworkInfoExtension {
public:
    explicit DesktopNetworkInfo(const DesktopDevice& device) : device_(device) {}
    std::vector<NetworkInterface> findInterfaces() override { return device_.networkInterfaces(); }

private:
    const DesktopDevice& device_;
};

// Native extensions by id: each provider (platform/desktop/extensions/) registers a factory.
class DesktopExtensions : public Extensions {
public:
    using Factory = std::function<std::shared_ptr<ExtensionContext>(const String& contextType)>;
    void registerExtension(const String& extensionId, Factory factory) {
        factories_[extensionId] = std::move(factory);
    }
    bool has(const String& extensionId) const { return factories_.count(extensionId) != 0; }
    std::shared_ptr<ExtensionContext> createContext(const String& extensionId,
                                                    const String& contextType) override;

private:
    std::map<String, Factory> factories_;
};

class DesktopPlatform : public Platform {
public:
    explicit DesktopPlatform(DesktopOptions options);
    ~DesktopPlatform() override;
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    // ---- the seam ----
    LoopClock& clock() override { return clock_; }
    Stage& stage() override { return *stage_; }
    std::shared_ptr<WebView> createWebView() override;
    common::RealFiles& files() override { return files_; }
    common::SqliteStores& stores() override { return *stores_; }
    GstAudio& audio() override { return *audio_; }
    SoupHttp& http() override { return *http_; }
    Application& app() override { return app_; }
    DesktopDevice& device() override { return device_; }
    DesktopExtensions& extensions() override { return extensions_; }
    const TextMeasurer& text() const override { return *text_; }
    const Renderer& renderer() const override { return *renderer_; }
    void debugLog(std::string_view line) override;
    // A line of a page's console: in dev mode a debug-log line; otherwise only in the --log file.
    void pageLog(std::string_view line);
    // http, https and mailto addresses go to the desktop's default handler (never through a shell).
    void openURL(const String& url, const String& window = u"_blank") override;
    void setClipboardText(const String& text) override;
    String clipboardText() const override;
    std::optional<String> decodeCharset(std::string_view bytes, const String& charset) const override;
    NetworkInfoExtension* iosNetworkInfo() override {
        return device_.profile_.networkInfo ? nullptr : &iosNet_;
    }
    DesktopSecretStore* secrets() override { return secrets_.get(); }
    String toLowerCase(StringView text) const override;
    std::vector<NativeDialog> dialogs() const override { return dialogs_->open(); }
    DesktopNotifications* localNotifications() override { return notifications_.get(); }

    // Confirmation dialogs and tips of the device itself (what the extension providers show).
    NativeDialogs& nativeDialogs() { return *dialogs_; }

    // ---- the loop ----
    // Runs the GLib main loop until a normal close or a quit; returns the exit code.
    int run();
    // A normal close is Platform::requestQuit (window closed, SIGTERM, SIGINT, SIGHUP, SIGQUIT, automation);
    // the signals force it. SIGUSR1, SIGUSR2 and SIGALRM write the stores and the run goes on.
    bool quitting() const { return quitting_; }
    void post(std::function<void()> fn) { clock_.post(std::move(fn)); }

    const DesktopOptions& options() const { return options_; }
    const DeviceProfile& profile() const { return device_.profile_; }
    ScreenSize screenSize() const { return screen_; }
    // The person's input arrives there and goes on through the seam's entry points (pressKey, deliverKey,
    // setActive, requestQuit); screenshots and the live web views are asked of it.
    DesktopWindow& window() { return *window_; }

private:
    void startEarlyProcess();
    void dropEarlyProcess();
    void settleEarlyProcess();
    void readOsNetwork(bool announce);
    void onSignal(int sig);
    static void onNetworkChanged(GNetworkMonitor*, gboolean, gpointer);
    bool runEnded() const override { return quitting_; }
    void endRun(int code) override;

    DesktopOptions options_;
    ScreenSize screen_;
    std::FILE* log_ = nullptr;
    LoopClock clock_;
    std::shared_ptr<Stage> stage_;
    common::RealFiles files_;
    std::unique_ptr<common::SqliteStores> stores_;
    std::unique_ptr<GstAudio> audio_;
    std::unique_ptr<SoupHttp> http_;
    Application app_;
    DesktopDevice device_;
    DesktopNetworkInfo iosNet_{device_};
    std::unique_ptr<DesktopSecretStore> secrets_;
    DesktopExtensions extensions_;
    std::unique_ptr<TextMeasurer> text_;
    std::unique_ptr<Renderer> renderer_;
    WebKitNetworkSession* session_ = nullptr;
    // A page in no window whose web process is starting for the first web view (see the constructor).
    WebKitWebView* earlyProcess_ = nullptr;
    bool earlyStarted_ = false;  // its blank page is in: WebKit has taken the process in
    bool earlyTaken_ = false;    // the first web view shares it
    std::unique_ptr<DesktopWindow> window_;
    std::unique_ptr<NativeDialogs> dialogs_;
    std::unique_ptr<DesktopNotifications> notifications_;
    GMainLoop* loop_ = nullptr;
    GNetworkMonitor* monitor_ = nullptr;
    gulong monitorHandler_ = 0;
    std::unique_ptr<SignalWatch> signals_;
    bool quitting_ = false;
    int exitCode_ = 0;
    String clipboardCache_;
    bool inspectorOpened_ = false;
};

}  // namespace rt::desktop
