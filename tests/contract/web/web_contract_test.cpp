// The device's rules in a browser page: the browser build's device in headless Chromium
// (tests/web/contract.py runs one rule a page). The keyboard is the page's own key events; Back,
// activation, the network list and closing go through the browser build's automation entry
// (Module.pelmoAutomationAnswer), as a test drives the built site; harness.js does both at the page.
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/web/automation.h"
#include "platform/web/web_platform.h"
#include "platform/web/web_stores.h"
#include "tests/contract/automation_requests.h"
#include "tests/contract/platform_contract.h"

namespace contract {
namespace {

struct WebHarness {
    WebHarness() {
        // A device of its own: each rule's page runs in a browser profile of its own (contract.py), so
        // nothing is stored by a run before.
        p = std::make_unique<web::WebPlatform>(web::WebOptions{});
        Platform::install(p.get());
        p->start();
        app::web::enableAutomation(p.get());
    }
    ~WebHarness() {
        app::web::enableAutomation(nullptr);
        Platform::install(nullptr);
        p.reset();
    }

    static std::string notHere(std::string_view rule) {
        if (rule == "AForcedQuitPassesAListenerThatPreventsIt")
            return "a page has no forced quit: its browser closes it without asking (the stores are written "
                   "when the page is hidden)";
        return "";
    }

    Platform& platform() { return *p; }
    // The keys as the browser raises them at the page (harness.js).
    void press(unsigned keyCode, unsigned charCode) {
        EM_ASM({ Module.contract.press($0, $1); }, keyCode, charCode);
    }
    // Whether the press went on to ask the application to exit (nothing prevented it).
    bool back() {
        request(requests::back);
        return p->app().exitAsked().has_value();
    }
    bool setActive(bool on) {
        bool was = p->app().active();
        request(requests::lifecycle(on));
        return was != on;
    }
    bool close() {
        request(requests::quit);
        settle();
        return p->ended();
    }
    bool forceClose() { return p->requestQuit(true); }
    void setNetwork(std::vector<NetworkInterface> l) { request(requests::network(l)); }
    // Until what the device has posted so far has run: its loop is the browser's, so the page is let go on.
    void settle() {
        bool done = false;
        p->clock().post([&] { done = true; });
        while (!done) emscripten_sleep(1);
    }
    bool settleUntil(const std::function<bool()>& done) {
        const double end = emscripten_get_now() + 20000;
        while (!done()) {
            if (emscripten_get_now() > end) return false;
            emscripten_sleep(5);
        }
        return true;
    }
    bool ended() { return p->ended(); }
    std::string stored(const String& store, const String& key) {
        web::WebStores reader(p->clock());
        return reader.open(store)->data()->get(key).toUtf8();
    }

    std::shared_ptr<WebView> webView() { return p->createWebView(); }
    // Served by the test's site (contract.py), as the page's files map to it.
    String pageAt(const std::string& name) {
        return p->files().fileURL(p->files().installDir() / "pages" / name);
    }
    void pageGoes(WebView& v, const String& url) { v.evaluate(u"location.href='" + url + u"'", nullptr); }

    // One request through the page's automation entry; its answer must be a success.
    void request(const std::string& line) {
        EM_ASM({ Module.contract.request(UTF8ToString($0)); }, line.c_str());
        auto answer = [] { return emscripten::val::module_property("contract")["answer"]; };
        ASSERT_TRUE(settleUntil([&] { return !answer().isNull(); })) << line;
        EXPECT_EQ(answer().as<std::string>(), R"({"ok":true,"result":true})") << line;
    }

    std::unique_ptr<web::WebPlatform> p;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Web, PlatformContract, WebHarness);

}  // namespace contract
