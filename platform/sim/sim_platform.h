// The deterministic simulated device every unit test links: virtual time, stepped frames, a scripted web
// view, recording sound, HTTP and extensions, and real files and SQLite stores in a temporary folder.
//
//   rt::sim::SimPlatform sim;   // installs itself as the current platform
//   sim.clock().advance(1000);  // timers and frames of one virtual second
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/real_files.h"
#include "platform/common/sqlite_stores.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_extensions.h"
#include "platform/sim/sim_http.h"
#include "platform/sim/sim_web_view.h"
#include "runtime/display/stage.h"
#include "runtime/platform/platform.h"

namespace rt::sim {

// A fresh folder under the system's temp folder, deleted with everything in it by the destructor.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "pelmo-sim-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Folders the test gives; an empty one is made inside the platform's own temporary folder. Given folders
// are not deleted, so a second platform can find what the first one wrote.
struct SimFolders {
    std::filesystem::path install{};
    std::filesystem::path storage{};
    std::filesystem::path documents{};
    std::filesystem::path temp{};
};

class SimTraceClient : public TraceClient {
public:
    void trace(const String& line) override { lines.push_back("trace " + toUtf8(line)); }
    void dump(const Value& v, int depth, int level) override;
    void clear() override { lines.push_back("clear"); }
    std::vector<std::string> lines;
};

class SimPageScript : public PageScript {
public:
    using Handler = std::function<Value(const String& functionName, const List& args)>;
    Value call(const String& functionName, const List& args) override;
    void addCallback(const String& functionName, std::function<Value(const List&)> fn) override;

    // ---- test side ----
    void setHandler(Handler h) { handler_ = std::move(h); }
    // Registrations refused with an rt::Error of this text from now on ("" accepts them again).
    void refuseCallbacks(std::string why) { refuseCallbacks_ = std::move(why); }
    // The page calls a function the application registered; throws rt::Error when there is none.
    Value invokeCallback(const String& functionName, const List& args);
    bool hasCallback(const String& functionName) const { return callbacks_.count(functionName) != 0; }
    std::vector<std::string> calls;  // "function [json args]"

private:
    Handler handler_;
    std::string refuseCallbacks_;
    std::map<String, std::function<Value(const List&)>> callbacks_;
};

class SimPlatform : public Platform {
public:
    // Installs itself as the current platform (unless installNow is false), putting back the one before
    // when it goes away. The screen starts at 640 x 960, the frame rate at the stage's.
    explicit SimPlatform(SimFolders folders = {}, bool installNow = true);
    // Stores are not written here, as when a process is killed: app().exiting() is the normal close.
    ~SimPlatform() override;
    SimPlatform(const SimPlatform&) = delete;
    SimPlatform& operator=(const SimPlatform&) = delete;

    void install() { Platform::install(this); }

    SimClock& clock() override { return clock_; }
    Stage& stage() override { return *stage_; }
    std::shared_ptr<WebView> createWebView() override;
    common::RealFiles& files() override { return files_; }
    common::SqliteStores& stores() override { return *stores_; }
    SimAudio& audio() override { return audio_; }
    SimHttp& http() override { return http_; }
    SimApplication& app() override { return app_; }
    SimDevice& device() override { return device_; }
    SimExtensions& extensions() override { return extensions_; }
    const TextMeasurer& text() const override { return *text_; }
    const Renderer& renderer() const override { return *renderer_; }

    void debugLog(std::string_view line) override;
    TraceClient* traceClient() override { return traceOn_ ? &trace_ : nullptr; }
    void openURL(const String& url, const String& window = u"_blank") override;
    void setClipboardText(const String& text) override { clipboard_ = text; }
    String clipboardText() const override { return clipboard_; }
    std::optional<String> decodeCharset(std::string_view bytes, const String& charset) const override;
    String toLowerCase(StringView text) const override;
    PageScript* pageScript() override { return pageOn_ ? &page_ : nullptr; }
    std::vector<NativeDialog> dialogs() const override { return dialogs_; }
    NetworkInfoExtension* iosNetworkInfo() override { return iosNetOn_ ? &iosNet_ : nullptr; }
    SecretStore* secrets() override { return secretsOn_ ? &secrets_ : nullptr; }
    SimLocalNotifications* localNotifications() override { return &notifications_; }

    // ---- test side ----
    // The platform's own temporary folder (holding the default install, storage, documents and temp).
    const std::filesystem::path& root() const { return root_.path(); }
    // Writes a file below the install folder (folders made as needed); fails the test loudly on error.
    void writeInstallFile(const std::filesystem::path& relative, std::string_view bytes);
    void setInstallDir(const std::filesystem::path& dir);

    // The process is killed: the stores' database closes without writing anything still pending, and
    // store handles released afterwards write nothing.
    void kill() { stores_->close(); }

    // Sets the full-screen size and the stage size (RESIZE when it changes).
    void setScreen(double width, double height);

    // Every line given to debugLog, in order, as written (rt::logLine). Echoed to stderr when PELMO_SIM_ECHO
    // is set or setEcho(true).
    const std::vector<std::string>& logLines() const { return log_; }
    void clearLog() { log_.clear(); }
    void setEcho(bool on) { echo_ = on; }
    bool logContains(std::string_view text) const;

    struct OpenedURL {
        String url;
        String window;
    };
    const std::vector<OpenedURL>& openedURLs() const { return opened_; }
    void setDialogs(std::vector<NativeDialog> d) { dialogs_ = std::move(d); }

    const std::vector<std::shared_ptr<SimWebView>>& webViews() const { return webViews_; }
    std::shared_ptr<SimWebView> lastWebView() const { return webViews_.empty() ? nullptr : webViews_.back(); }

    void enableTraceClient(bool on = true) { traceOn_ = on; }
    SimTraceClient& trace() { return trace_; }
    void enablePageScript(bool on = true) { pageOn_ = on; }
    // The iOS network-interface extension (present unless taken away) and the secret store (present).
    SimNetworkInfo& iosNetwork() { return iosNet_; }
    void enableIosNetworkInfo(bool on = true) { iosNetOn_ = on; }
    SimSecretStore& secretStore() { return secrets_; }
    void enableSecretStore(bool on = true) { secretsOn_ = on; }
    SimPageScript& page() { return page_; }

private:
    friend class SimApplication;
    bool runEnded() const override { return ended_; }
    void endRun(int code) override {
        ended_ = true;
        exitCode_ = code;
    }
    static common::FileRoots makeRoots(const TempDir& root, const SimFolders& given);

    TempDir root_;
    Platform* previous_ =
        nullptr;  // put back when this one goes away (a platform made inside another's life)
    SimClock clock_;
    std::uint64_t frameWake_ = 0;  // kept while the frame timer is off
    std::shared_ptr<Stage> stage_;
    common::RealFiles files_;
    std::unique_ptr<common::SqliteStores> stores_;
    SimAudio audio_;
    SimHttp http_;
    SimApplication app_;
    bool ended_ = false;
    std::optional<int> exitCode_;
    SimDevice device_;
    SimExtensions extensions_;
    SimLocalNotifications notifications_;
    std::unique_ptr<TextMeasurer> text_;
    std::unique_ptr<Renderer> renderer_;
    std::vector<std::shared_ptr<SimWebView>> webViews_;
    std::vector<std::string> log_;
    bool echo_ = false;
    std::vector<OpenedURL> opened_;
    String clipboard_;
    std::vector<NativeDialog> dialogs_;
    SimTraceClient trace_;
    bool traceOn_ = false;
    SimPageScript page_;
    bool pageOn_ = false;
    SimNetworkInfo iosNet_;
    bool iosNetOn_ = true;
    SimSecretStore secrets_;
    bool secretsOn_ = true;
};

}  // namespace rt::sim
