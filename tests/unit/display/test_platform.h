// A minimal platform for the display tests: a hand-moved clock, a stage, real Pango measurement and the
// Cairo renderer. Services the display tree never touches abort when reached.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/renderer.h"
#include "runtime/display/display.h"
#include "runtime/platform/platform.h"

namespace rt::test {

// Gives the display tests a complete Platform whose time, stage and application are under the
// test's control, while text measuring and rendering are real. DisplayTest builds a new
// TestPlatform and installs it before each test, then uninstalls and destroys it, so no tree,
// clock value or log line carries over to the next test. Calls with no useful effect here do
// nothing or return a fixed value; timers and the larger services end the process, so unplanned
// use cannot go unnoticed.
class ManualClock final : public Clock {
public:
    // Both getTimer and now derive from this value, so they move together. Changing it runs no
    // callbacks.
    std::int64_t ms = 0;
    std::int64_t getTimer() const override { return ms; }
    // A fixed base plus ms keeps dates repeatable: ms = 500 gives 1.7e12 + 500.
    double now() const override { return 1.7e12 + double(ms); }
    int timezoneOffsetMinutes(double) const override { return 0; }
    TimerId setTimeout(double, std::function<void()>) override { std::abort(); }
    TimerId setInterval(double, std::function<void()>) override { std::abort(); }
    // May do nothing, since setTimeout and setInterval abort and so no timer can exist.
    void clearTimer(TimerId) override {}
    void post(std::function<void()>) override { std::abort(); }
};

class TestApp final : public Application {
public:
    String descriptorId() const override { return u"test"; }
    String name() const override { return u"test"; }
    String version() const override { return u"0"; }
    bool active() const override { return true; }
    void exit(int) override {}
};

class TestPlatform final : public Platform {
public:
    TestPlatform() : stage_(std::make_shared<Stage>()), text_(render::makeTextMeasurer()) {
        stage_->setStageSize(640, 480);
        stage_->setFullScreenSize(640, 480);
    }
    ManualClock clock_;
    std::shared_ptr<Stage> stage_;
    TestApp app_;
    std::unique_ptr<TextMeasurer> text_;
    render::CairoRenderer renderer_;
    std::vector<std::string> log;

    Clock& clock() override { return clock_; }
    Stage& stage() override { return *stage_; }
    std::shared_ptr<WebView> createWebView() override { std::abort(); }
    Files& files() override { std::abort(); }
    LocalStores& stores() override { std::abort(); }
    Audio& audio() override { std::abort(); }
    Http& http() override { std::abort(); }
    Application& app() override { return app_; }
    Device& device() override { std::abort(); }
    Extensions& extensions() override { std::abort(); }
    const TextMeasurer& text() const override { return *text_; }
    const Renderer& renderer() const override { return renderer_; }
    // The view is copied into a string, because it need not outlive the call.
    void debugLog(std::string_view line) override { log.emplace_back(line); }
    void openURL(const String&, const String&) override {}
    void setClipboardText(const String&) override {}
    String clipboardText() const override { return {}; }
    // Reports every charset as unsupported, so callers take their failure path.
    std::optional<String> decodeCharset(std::string_view, const String&) const override {
        return std::nullopt;
    }
    // Returns the text unchanged: ABC stays ABC. A test that depends on case folding needs another
    // platform.
    String toLowerCase(StringView t) const override { return String(t); }

private:
    void recordActive(bool) override {}
    bool runEnded() const override { return false; }
    void endRun(int) override {}
};

// Installs a fresh platform for each test.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_ = std::make_unique<TestPlatform>();
        // Only a raw pointer is handed over; the fixture keeps ownership and has to outlast the
        // installation.
        Platform::install(platform_.get());
    }
    void TearDown() override {
        // Uninstall first. After reset() the installed pointer would dangle.
        Platform::install(nullptr);
        platform_.reset();
    }
    TestPlatform& plat() { return *platform_; }
    Stage& stage() { return *platform_->stage_; }
    // A sprite with a filled rectangle.
    static std::shared_ptr<Sprite> box(double x, double y, double w, double h, std::uint32_t color = 0xFF0000,
                                       String name = u"") {
        auto s = std::make_shared<Sprite>();
        s->graphics().beginFill(color);
        // The rectangle starts at the local origin and x, y become the sprite's position, so
        // box(100, 100, 50, 50) has x() 100 and local coordinates 0 to 50.
        s->graphics().drawRect(0, 0, w, h);
        s->graphics().endFill();
        s->setX(x);
        s->setY(y);
        if (!name.empty()) s->setName(std::move(name));
        return s;
    }

private:
    std::unique_ptr<TestPlatform> platform_;
};

}  // namespace rt::test
