// The device's rules on the real desktop platform, under Xvfb (built into the live desktop tests).
#include <gdk/gdk.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop_live/live_fixture.h"
#include "tests/contract/automation_requests.h"
#include "tests/contract/platform_contract.h"
#include "tests/contract/stored_in_file.h"

namespace contract {
namespace {

struct DesktopHarness : live::LiveDesktop {
    DesktopHarness() { start(); }
    ~DesktopHarness() override { stop(); }
    void TestBody() override {}
    Platform& platform() { return *LiveDesktop::platform; }
    // The keyboard's path: the window's key controller gets the key's press and release, as GTK names it.
    void press(unsigned keyCode, unsigned charCode) {
        guint keyval = keyCode == 8    ? GDK_KEY_BackSpace
                       : keyCode == 13 ? GDK_KEY_Return
                                       : gdk_unicode_to_keyval(charCode);
        auto& window = LiveDesktop::platform->window();
        EXPECT_TRUE(window.key(keyval, GdkModifierType(0), true));
        EXPECT_TRUE(window.key(keyval, GdkModifierType(0), false));
    }
    bool back() { return LiveDesktop::platform->pressKey(Keyboard::BACK); }
    // Activation and the network list through the automation channel, as the end-to-end tests drive them.
    bool setActive(bool on) {
        bool was = LiveDesktop::platform->app().active();
        EXPECT_EQ(request(requests::lifecycle(on)), R"({"ok":true,"result":true})");
        return was != on;
    }
    bool close() {
        LiveDesktop::platform->requestQuit();
        return LiveDesktop::platform->quitting();
    }
    // What SIGTERM does: the process must end whatever a listener says.
    bool forceClose() {
        LiveDesktop::platform->requestQuit(true);
        return LiveDesktop::platform->quitting();
    }
    void setNetwork(std::vector<NetworkInterface> l) {
        EXPECT_EQ(request(requests::network(l)), R"({"ok":true,"result":true})");
    }
    void settle() { spin(); }
    bool settleUntil(const std::function<bool()>& done) { return spinUntil(done, 20000); }
    bool ended() { return LiveDesktop::platform->quitting(); }
    std::string stored(const String& store, const String& key) {
        return storedInFile(LiveDesktop::platform->stores().databaseFile(), LiveDesktop::platform->clock(),
                            store, key);
    }

    // The package's pages are served before the view is made, as Pelmo's disk serves them at start.
    std::filesystem::path www() { return dir.path() / "app" / "www"; }
    std::shared_ptr<WebView> webView() {
        LiveDesktop::platform->files().serve(u"source", www(), Files::Served::Pages);
        return LiveDesktop::platform->createWebView();
    }
    String pageAt(const std::string& name) {
        std::ofstream(www() / name) << "<p>" << name;
        return LiveDesktop::platform->files().fileURL(www() / name);
    }
    void pageGoes(WebView& v, const String& url) { v.evaluate(u"location.href='" + url + u"'", nullptr); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Desktop, PlatformContract, DesktopHarness);

}  // namespace contract
