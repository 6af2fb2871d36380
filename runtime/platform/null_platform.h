// A platform that does nothing: for tests (and tools) that need a platform installed but no device. Its
// clock stands at 0 and runs nothing it is given; it has no web view, files, stores, sound, network or
// extensions; text measures zero and drawing leaves pixels as they are. What it cannot drop is shown:
// debug-log lines (uncaught errors among them) are kept in order and written to stderr.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt {

class NullPlatform : public Platform {
public:
    // Installs itself (unless installNow is false), putting back the platform before when it goes away.
    explicit NullPlatform(bool installNow = true);
    ~NullPlatform() override;
    NullPlatform(const NullPlatform&) = delete;
    NullPlatform& operator=(const NullPlatform&) = delete;

    Clock& clock() override;
    Stage& stage() override { return *stage_; }
    std::shared_ptr<WebView> createWebView() override { return nullptr; }
    Files& files() override;
    LocalStores& stores() override;
    Audio& audio() override;
    Http& http() override;
    Application& app() override;
    Device& device() override;
    Extensions& extensions() override;
    const TextMeasurer& text() const override;
    const Renderer& renderer() const override;

    void debugLog(std::string_view line) override;
    void openURL(const String&, const String&) override {}
    void setClipboardText(const String& text) override { clipboard_ = text; }
    String clipboardText() const override { return clipboard_; }
    std::optional<String> decodeCharset(std::string_view, const String&) const override {
        return std::nullopt;
    }
    // ASCII only: the null platform has no Unicode tables.
    String toLowerCase(StringView text) const override { return asciiLowered(String(text)); }

    // Every debug-log line, as written (rt::logLine).
    const std::vector<std::string>& logLines() const { return log_; }
    // The code the run ended with; -1 while it runs.
    int exitCode() const { return exitCode_; }

protected:
    bool runEnded() const override { return exitCode_ >= 0; }
    void endRun(int code) override { exitCode_ = code; }

private:
    struct Services;
    friend struct Services;
    std::unique_ptr<Services> services_;
    std::shared_ptr<Stage> stage_;
    Platform* previous_ = nullptr;
    bool installed_ = false;
    int exitCode_ = -1;
    String clipboard_;
    std::vector<std::string> log_;
};

}  // namespace rt
