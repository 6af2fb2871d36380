// The device's rules on the simulated platform: built in every build, the sanitizer build included.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "tests/contract/platform_contract.h"
#include "tests/contract/stored_in_file.h"

namespace contract {
namespace {

// What a person at the device does, in each platform's own words.
struct SimHarness {
    sim::SimPlatform p;
    Platform& platform() { return p; }
    void press(unsigned keyCode, unsigned charCode) { p.app().key(keyCode, charCode); }
    bool back() { return p.app().back(); }
    bool setActive(bool on) { return on ? p.app().activate() : p.app().deactivate(); }
    bool close() { return p.app().exiting(); }
    bool forceClose() { return p.requestQuit(true); }
    void setNetwork(std::vector<NetworkInterface> l) { p.device().setNetworkInterfaces(std::move(l)); }
    void settle() { p.clock().runPending(); }
    bool settleUntil(const std::function<bool()>& done) {
        settle();
        return done();
    }
    bool ended() { return p.app().quit(); }
    std::string stored(const String& store, const String& key) {
        return storedInFile(p.stores().databaseFile(), p.clock(), store, key);
    }

    // A web view whose page sets its title the way the tests' scripts ask ("document.title='…'").
    std::shared_ptr<WebView> webView() {
        auto v = std::static_pointer_cast<sim::SimWebView>(p.createWebView());
        std::weak_ptr<sim::SimWebView> weak = v;
        v->setScriptHandler([weak](const String& script) {
            static const String head = u"document.title='";
            auto view = weak.lock();
            if (view && script.starts_with(head) && script.ends_with(u"'"))
                view->setTitle(script.substr(head.size(), script.size() - head.size() - 1));
            return ScriptResult{"null", ""};
        });
        return v;
    }
    String pageAt(const std::string& name) {
        p.writeInstallFile("www/" + name, "<p>" + name);
        return p.files().fileURL(p.files().installDir() / "www" / name);
    }
    // The page itself goes to another address (a link, location.href).
    void pageGoes(WebView& v, const String& url) { static_cast<sim::SimWebView&>(v).pageNavigate(url); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Sim, PlatformContract, SimHarness);

}  // namespace contract
