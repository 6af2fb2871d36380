// A small stand-in for the device, enough for the settings holders and TraceUtil: the device's OS
// description and player type, a recorded debug log and an optional remote trace client.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace settings_test {

// Tests steer only the OS description and the player type, by assigning the two fields; the other
// answers are fixed, with empty lists and zeros where nothing depends on them.
class TestDevice : public rt::Device {
public:
    // Together with the player type below, this starts the device as what PhoneConfig takes for an
    // Android app.
    rt::String osText = u"Linux 6.1.0";
    rt::String player = u"Desktop";
    rt::String os() const override { return osText; }
    rt::String manufacturer() const override { return u"test"; }
    rt::String playerType() const override { return player; }
    rt::String version() const override { return u"LNX 1,0,0,0"; }
    rt::String cpuArchitecture() const override { return u"x86"; }
    double totalMemory() const override { return 0; }
    bool supportsTouch() const override { return false; }
    bool networkInfoSupported() const override { return false; }
    std::vector<rt::NetworkInterface> networkInterfaces() const override { return {}; }
    rt::String userAgent() const override { return {}; }
};

// One recorded call. depth and level are filled in by dump alone and stay 0 for the other kinds; a
// clear also leaves the value default-constructed.
struct TraceCall {
    std::string kind;  // "trace", "dump", "clear"
    rt::Value value;
    int depth = 0;
    int level = 0;
};

// Keeps all calls in one list, so a test can check the order between traces, dumps and clears as
// well as their contents.
class RecordingTraceClient : public rt::TraceClient {
public:
    std::vector<TraceCall> calls;
    void trace(const rt::String& line) override { calls.push_back({"trace", rt::Value(line)}); }
    void dump(const rt::Value& v, int depth, int level) override {
        calls.push_back({"dump", v, depth, level});
    }
    void clear() override { calls.push_back({"clear"}); }
};

// Constructing one makes it the process-wide platform, and destroying it leaves none installed.
// Two must not overlap: when either ends, the other is no longer reachable through rt::Platform
// even if it still lives.
class TestPlatform : public rt::Platform {
public:
    TestDevice dev;
    std::vector<std::string> log;
    // Not owned. A test that sets it must keep the client alive for as long as it may be called;
    // null stands for no trace client.
    rt::TraceClient* trace = nullptr;

    TestPlatform() { rt::Platform::install(this); }
    ~TestPlatform() override { rt::Platform::install(nullptr); }

    rt::Device& device() override { return dev; }
    // Copies the characters, so an entry stays valid after the caller's buffer is gone.
    void debugLog(std::string_view line) override { log.emplace_back(line); }
    rt::TraceClient* traceClient() override { return trace; }

    // Services these tests never reach.
    [[noreturn]] static void unused() { std::abort(); }
    // unused() never returns, so these overrides need no object to hand back. A call that does
    // arrive aborts the process at once instead of going on with an invalid reference.
    rt::Clock& clock() override { unused(); }
    rt::Stage& stage() override { unused(); }
    std::shared_ptr<rt::WebView> createWebView() override { unused(); }
    rt::Files& files() override { unused(); }
    rt::LocalStores& stores() override { unused(); }
    rt::Audio& audio() override { unused(); }
    rt::Http& http() override { unused(); }
    rt::Application& app() override { unused(); }
    rt::Extensions& extensions() override { unused(); }
    const rt::TextMeasurer& text() const override { unused(); }
    const rt::Renderer& renderer() const override { unused(); }
    void openURL(const rt::String&, const rt::String&) override { unused(); }
    void setClipboardText(const rt::String&) override { unused(); }
    rt::String clipboardText() const override { unused(); }
    std::optional<rt::String> decodeCharset(std::string_view, const rt::String&) const override { unused(); }
};

}  // namespace settings_test
