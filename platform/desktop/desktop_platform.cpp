#include "platform/desktop/desktop_platform.h"

#include <gdk/x11/gdkx.h>
#include <gio/gio.h>
#include <gst/gst.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "platform/common/charset.h"
#include "platform/common/unicode_text.h"
#include "platform/desktop/extensions/extensions.h"
#include "platform/desktop/gobj.h"
#include "platform/desktop/network.h"
#include "platform/desktop/page_scheme.h"
#include "platform/desktop/signals.h"
#include "platform/desktop/window.h"
#include "platform/render/renderer.h"
#include "runtime/display/stage.h"

namespace fs = std::filesystem;

namespace rt::desktop {

namespace {

DeviceProfile profileOf(const DesktopOptions& o) {
    auto p = findProfile(o.device);
    if (!p) {
        std::string names;
        for (auto& n : profileNames()) names += (names.empty() ? "" : "|") + n;
        throw std::runtime_error("unknown device '" + o.device + "' (expected " + names + ")");
    }
    if (o.network != "os" && o.network != "wifi" && o.network != "mobile" && o.network != "none")
        throw std::runtime_error("unknown network mode '" + o.network + "' (expected os|wifi|mobile|none)");
    return *p;
}

// The descriptor's id names folders; it comes from the package, so only plain name characters pass.
std::string folderName(const std::string& id) {
    std::string out;
    for (char c : id)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    if (out.empty() || out == "." || out == "..") out = "pelmo";
    return out;
}

fs::path absolutePath(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

std::string defaultUserAgent() {
    WebKitSettings* s = webkit_settings_new();
    std::string ua = webkit_settings_get_user_agent(s);
    g_object_unref(s);
    return ua;
}

// A game has no use for downloads, and no page (a frame of an advert least of all) may write into the
// player's folders: every download is cancelled as it starts, before it has a file.
void refuseDownload(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string line = "web view: download refused: " + std::string(uri ? uri : "").substr(0, 512);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    webkit_download_cancel(download);
    static_cast<DesktopPlatform*>(data)->debugLog(line);
}

std::string lowerScheme(const std::string& url) {
    GChars scheme(g_uri_parse_scheme(url.c_str()));
    return rt::asciiLowered(std::string(scheme ? scheme.get() : ""));
}

}  // namespace

common::FileRoots desktopRoots(const DesktopOptions& o) {
    common::FileRoots r;
    r.install = absolutePath(o.appDir.empty() ? fs::path(".") : o.appDir);
    if (!o.dataDir.empty()) {
        fs::path root = absolutePath(o.dataDir);
        r.storage = root / "storage";
        r.documents = root / "documents";
        r.temp = root / "tmp";
    } else {
        std::string id = folderName(o.descriptorId);
        r.storage = fs::path(g_get_user_data_dir()) / id;
        // The application's own documents, never the user's: what a page may read there is ours.
        r.documents = r.storage / "documents";
        r.temp = fs::path(g_get_user_cache_dir()) / id / "tmp";
    }
    r.installCache = r.storage / "install";
    return r;
}

// ---- application, device, extensions ------------------------------------------------------------------

double DesktopDevice::totalMemory() const {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

std::shared_ptr<ExtensionContext> DesktopExtensions::createContext(const String& extensionId,
                                                                   const String& contextType) {
    auto it = factories_.find(extensionId);
    return it == factories_.end() ? nullptr : it->second(contextType);
}

// ---- platform --------------------------------------------------------------------------------------

DesktopPlatform::DesktopPlatform(DesktopOptions options)
    : options_(std::move(options)), files_(desktopRoots(options_)), app_(*this) {
    device_.profile_ = profileOf(options_);
    screen_ = options_.screen.value_or(device_.profile_.screen);
    if (!options_.logFile.empty()) {
        log_ = std::fopen(options_.logFile.c_str(), "w");
        if (!log_) throw std::runtime_error("cannot write the log file " + options_.logFile.string());
    }
    // The window's class (X11) and application id (Wayland) are the package's id, as its desktop entry is
    // named and its StartupWMClass says: the desktop finds the launcher of a running game by them.
    g_set_prgname(options_.descriptorId.c_str());
    if (!gtk_init_check())
        throw std::runtime_error("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)");
    if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display))
        gdk_x11_display_set_program_class(display, options_.descriptorId.c_str());
    GError* raw = nullptr;
    if (!gst_init_check(nullptr, nullptr, &raw)) {
        GErrorPtr e(raw);
        throw std::runtime_error("cannot start GStreamer: " + errorText(e.get()));
    }

    const auto& roots = files_.roots();
    // Nothing the shell writes can be kept without its data folder: start-up ends with the reason.
    for (const auto& dir : {roots.storage, roots.temp, roots.documents})
        if (auto made = files_.createDirectories(dir); !made) throw std::runtime_error(made.error());
    files_.setPageScheme(kPageScheme);
    registerPageScheme(webkit_web_context_get_default(), files_,
                       [this](std::string_view line) { debugLog(line); });

    fs::path webData = options_.dataDir.empty()
                           ? fs::path(g_get_user_data_dir()) / folderName(options_.descriptorId) / "webkit"
                           : absolutePath(options_.dataDir) / "webkit" / "data";
    fs::path webCache = options_.dataDir.empty()
                            ? fs::path(g_get_user_cache_dir()) / folderName(options_.descriptorId) / "webkit"
                            : absolutePath(options_.dataDir) / "webkit" / "cache";
    // Owner-only, as the rest; WebKit keeps nothing of the pages' own without them.
    for (const auto& dir : {webData, webCache})
        if (auto made = files_.createDirectories(dir); !made) throw std::runtime_error(made.error());
    session_ = webkit_network_session_new(webData.c_str(), webCache.c_str());
    g_signal_connect(session_, "download-started", G_CALLBACK(&refuseDownload), this);
    startEarlyProcess();

    stage_ = std::make_shared<Stage>();
    stage_->setFullScreenSize(screen_.width, screen_.height);
    stage_->setStageSize(screen_.width, screen_.height);
    stage_->setTouchEvents(device_.profile_.touch);

    stores_ = std::make_unique<common::SqliteStores>(roots.storage / "local-stores.sqlite", clock_,
                                                     [this](std::string_view line) { debugLog(line); });
    device_.userAgent_ = device_.profile_.userAgent.empty() ? defaultUserAgent() : device_.profile_.userAgent;
    audio_ = std::make_unique<GstAudio>(roots.install);
    secrets_ = std::make_unique<DesktopSecretStore>(options_.descriptorId, roots.storage.string());
    http_ = std::make_unique<SoupHttp>(clock_, device_.userAgent_,
                                       [this](std::string_view line) { debugLog(line); });
    app_.setDescriptor(fromUtf8(options_.descriptorId), fromUtf8(options_.descriptorName),
                       fromUtf8(options_.descriptorVersion));
    text_ = render::makeTextMeasurer();
    renderer_ = std::make_unique<render::CairoRenderer>();

    window_ = std::make_unique<DesktopWindow>(*this, *stage_, screen_, options_.descriptorName);
    dialogs_ = std::make_unique<NativeDialogs>(
        clock_, [this] { return window_ ? window_->gtkWindow() : nullptr; },
        [this] { return window_ ? window_->overlay() : nullptr; });
    notifications_ = std::make_unique<DesktopNotifications>(
        clock_, *stores_, app_.name(), [this](std::string_view line) { debugLog(line); });
    registerDesktopExtensions(*this);
    loop_ = g_main_loop_new(nullptr, FALSE);

    // Made once WebKit is up, so that the handler JavaScriptCore installed in this process is known.
    signals_ = std::make_unique<SignalWatch>(
        std::vector<int>{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM},
        [this](int sig) { onSignal(sig); });

    if (options_.network == "os") {
        monitor_ = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
        monitorHandler_ = g_signal_connect(monitor_, "network-changed",
                                           G_CALLBACK(&DesktopPlatform::onNetworkChanged), this);
        device_.followOs_ = true;
        readOsNetwork(false);
    } else if (options_.network != "none") {
        device_.interfaces_ = {syntheticInterface(fromUtf8(options_.network))};
    }

    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    g_signal_connect(
        clipboard, "changed", G_CALLBACK(+[](GdkClipboard* cb, gpointer data) {
            if (gdk_clipboard_is_local(cb)) return;
            // Another program's text: fetched now, so that reading it later needs no waiting.
            gdk_clipboard_read_text_async(
                cb, nullptr,
                [](GObject* src, GAsyncResult* res, gpointer d) {
                    GChars text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(src), res, nullptr));
                    static_cast<DesktopPlatform*>(d)->clipboardCache_ = fromUtf8(text ? text.get() : "");
                },
                data);
        }),
        this);

    if (options_.showWindow) window_->present();
}

DesktopPlatform::~DesktopPlatform() {
    if (Platform::installed() && &Platform::current() == this) Platform::install(nullptr);
    releasePageScheme(files_);
    signals_.reset();
    if (monitor_) {
        g_signal_handler_disconnect(monitor_, monitorHandler_);
        g_object_unref(monitor_);
    }
    if (GdkDisplay* d = gdk_display_get_default())
        g_signal_handlers_disconnect_by_data(gdk_display_get_clipboard(d), this);
    notifications_.reset();
    dialogs_.reset();
    window_.reset();
    settleEarlyProcess();
    dropEarlyProcess();
    if (session_) {
        g_signal_handlers_disconnect_by_data(session_, this);
        g_object_unref(session_);
    }
    if (loop_) g_main_loop_unref(loop_);
    if (log_) std::fclose(log_);
}

// WebKit starts a page's web process at the page's first load, and that start (the sandbox, the process and
// its libraries) is most of the time to a first page. A page in no window loads about:blank at once, so that
// the process starts while the shell sets up the rest; the first web view shares it (WebKit's related view)
// and lets the blank page go once its own has committed. Later views start their own processes.
void DesktopPlatform::startEarlyProcess() {
    earlyProcess_ = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_, nullptr)));
    // A process that ended before a view took it is of no use to one.
    g_signal_connect(earlyProcess_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                         static_cast<DesktopPlatform*>(data)->dropEarlyProcess();
                     }),
                     this);
    // The blank page in its process means that WebKit has taken the process in.
    g_signal_connect(earlyProcess_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* self = static_cast<DesktopPlatform*>(data);
                         if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
                         self->earlyStarted_ = true;
                         if (self->earlyTaken_) self->dropEarlyProcess();
                     }),
                     this);
    webkit_web_view_load_uri(earlyProcess_, "about:blank");
}

// WebKit reads a new process's id from its sandbox on the loop, and ends the whole program there if the
// sandbox failed, as it does when a data folder it binds was removed in the meantime (a test's temporary
// folder, right after its platform went). A platform going within moments of its start therefore lets the
// early process come up first; its own timers are dropped before, as nothing they reach may run now.
void DesktopPlatform::settleEarlyProcess() {
    if (!earlyProcess_ || earlyStarted_) return;
    clock_.clearAll();
    bool late = false;
    const guint limit = g_timeout_add(
        10000,
        +[](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late);
    while (earlyProcess_ && !earlyStarted_ && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(limit);
}

void DesktopPlatform::dropEarlyProcess() {
    if (!earlyProcess_) return;
    g_signal_handlers_disconnect_by_data(earlyProcess_, this);
    g_object_unref(std::exchange(earlyProcess_, nullptr));
}

// A terminal closing (SIGHUP), Ctrl+C, Ctrl+\ (SIGQUIT) and SIGTERM ask for a normal close. The signals whose
// default would end the shell on the spot with nothing written, or that WebKit's own handler would crash on
// (SIGUSR1), write the stores instead and the shell goes on.
void DesktopPlatform::onSignal(int sig) {
    const char* name = sig == SIGHUP    ? "SIGHUP"
                       : sig == SIGINT  ? "SIGINT"
                       : sig == SIGQUIT ? "SIGQUIT"
                       : sig == SIGTERM ? "SIGTERM"
                       : sig == SIGUSR1 ? "SIGUSR1"
                       : sig == SIGUSR2 ? "SIGUSR2"
                       : sig == SIGALRM ? "SIGALRM"
                                        : "a signal";
    if (sig == SIGHUP || sig == SIGINT || sig == SIGQUIT || sig == SIGTERM) {
        debugLog(std::string(name) + ": a normal close");
        requestQuit(true);
    } else {
        guarded([&] { stores().writeAll(); });
        debugLog(std::string(name) + ": the stores are written, the shell goes on");
    }
}

int DesktopPlatform::run() {
    if (!quitting_) g_main_loop_run(loop_);
    return exitCode_;
}

void DesktopPlatform::endRun(int code) {
    quitting_ = true;
    exitCode_ = code;
    g_main_loop_quit(loop_);
}

void DesktopPlatform::readOsNetwork(bool announce) {
    bool metered = monitor_ && g_network_monitor_get_network_metered(monitor_);
    auto list = classifyInterfaces(readOsInterfaces(), metered);
    if (sameInterfaces(list, device_.interfaces_)) return;
    device_.interfaces_ = std::move(list);
    if (announce) announceNetworkChange();
}

void DesktopPlatform::onNetworkChanged(GNetworkMonitor*, gboolean, gpointer data) {
    auto* self = static_cast<DesktopPlatform*>(data);
    if (self->device_.followOs_) self->readOsNetwork(true);
}

std::shared_ptr<WebView> DesktopPlatform::createWebView() {
    WebViewConfig config;
    config.userAgent = device_.profile_.userAgent;
    config.session = session_;
    // A text the host loads sits among the game's files as delivered (served once the disk is set up).
    config.baseURI = toUtf8(files_.fileURL(files_.installDir() / "www")) + "/";
    config.consoleToStdout = options_.webConsole;
    config.console = [this](const ConsoleLine& line) { pageLog(line.text); };
    config.developerExtras = options_.dev || options_.inspect;
    // Beside the first page view, the game's.
    config.openInspector = options_.inspect && !std::exchange(inspectorOpened_, true);
    config.pageText = [this](std::string text) { return files_.pageText(std::move(text)); };
    config.pageAddresses = [this] { return files_.servedAddresses(Files::Served::Pages); };
    if (!earlyTaken_) config.processOf = earlyProcess_;
    auto view = std::make_shared<DesktopWebView>(*window_, config);
    // The view holds it as long as it needs it; the platform until the process is in (see the destructor).
    earlyTaken_ = true;
    if (earlyStarted_) dropEarlyProcess();
    return view;
}

// ---- misc ------------------------------------------------------------------------------------------

void DesktopPlatform::debugLog(std::string_view line) {
    std::string text = logLine(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    if (log_) {
        std::fwrite(text.data(), 1, text.size(), log_);
        std::fflush(log_);
    }
}

void DesktopPlatform::pageLog(std::string_view line) {
    if (options_.dev) return debugLog(line);
    if (!log_) return;
    std::string text = logLine(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), log_);
    std::fflush(log_);
}

void DesktopPlatform::openURL(const String& url, const String&) {
    std::string u = toUtf8(url);
    std::string scheme = lowerScheme(u);
    // Addresses come from pages and remote documents: only web and mail addresses leave the application.
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
        debugLog("openURL refused (scheme not allowed): " + u);
        return;
    }
    debugLog("openURL: " + u);
    g_app_info_launch_default_for_uri_async(
        u.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* res, gpointer data) {
            GError* raw = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(res, &raw)) {
                GErrorPtr e(raw);
                static_cast<DesktopPlatform*>(data)->debugLog("openURL failed: " + errorText(e.get()));
            }
        },
        this);
}

void DesktopPlatform::setClipboardText(const String& text) {
    clipboardCache_ = text;
    if (GdkDisplay* d = gdk_display_get_default())
        gdk_clipboard_set_text(gdk_display_get_clipboard(d), toUtf8(text).c_str());
}

String DesktopPlatform::clipboardText() const {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return clipboardCache_;
    GdkClipboard* cb = gdk_display_get_clipboard(d);
    if (GdkContentProvider* provider = gdk_clipboard_get_content(cb)) {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_STRING);
        String out = clipboardCache_;
        if (gdk_content_provider_get_value(provider, &value, nullptr))
            out = fromUtf8(g_value_get_string(&value) ?: "");
        g_value_unset(&value);
        return out;
    }
    return clipboardCache_;
}

std::optional<String> DesktopPlatform::decodeCharset(std::string_view bytes, const String& charset) const {
    return common::decodeCharset(bytes, charset);
}

String DesktopPlatform::toLowerCase(StringView text) const { return common::lowerCase(text); }

}  // namespace rt::desktop
