// A run of the application on a fresh simulated device: the holders and single services reset before and
// after, the page played by the test (its messages carry the page token, as the bridge script's do).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pelmo/Pelmo.h"
#include "pelmo/bridge/Base64.h"
#include "pelmo/bridge/CorlithBridgeEvent.h"
#include "pelmo/bridge/CorlithDisk.h"
#include "pelmo/config/GameConfig.h"
#include "pelmo/extensions/CommonExtension.h"
#include "pelmo/extensions/HWInfo.h"
#include "pelmo/extensions/TencentOpenExtension.h"
#include "pelmo/extensions/WeixinSdk.h"
#include "pelmo/lib/util/DebugTraceTextField.h"
#include "pelmo/main/LoginModel.h"
#include "pelmo/main/SoundManage.h"
#include "pelmo/managers/LocalStoreManager.h"
#include "pelmo/phoneUtil/LocalNotifyManage.h"
#include "pelmo/phoneUtil/PhoneConfig.h"
#include "pelmo/phoneUtil/PhoneMain.h"
#include "pelmo/phoneUtil/QQSdkManage.h"
#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"
#include "tests/support/holders.h"
#include "tests/unit/windows/windows_fixture.h"

namespace app_test {

// The trace flag is set last because resetServices copies GameConfig::isTrace back to its loaded
// value.
inline void resetHost() {
    pelmo::test::resetServices();
    pelmo::GameConfig::isTrace = true;
}

inline rt::NetworkInterface wifi(bool active = true) {
    rt::NetworkInterface i;
    i.name = u"wifi";
    i.active = active;
    return i;
}

// The device a run starts on.
struct Device {
    const char16_t* os = u"Linux 5.10 Android";
    const char16_t* manufacturer = u"Android Linux";
    bool online = true;
    const char16_t* imei = nullptr;  // the hardware extension's answer; none: no extension
    bool shareExtensions = false;    // the QQ and WeChat extensions (WeChat not installed)
    // Runs on the fresh device before the application is made (a package's branding, its files).
    std::function<void(rt::sim::SimPlatform&)> before = {};
};

class Shell {
public:
    explicit Shell(const Device& d = {}) {
        resetHost();
        sim.writeInstallFile("www/index.html", "<html><head></head><body>game</body></html>");
        sim.device().setOS(d.os);
        sim.device().setManufacturer(d.manufacturer);
        sim.device().setInitialInterfaces({wifi(d.online)});
        // The bundled package's name and version.
        sim.app().setName(u"Brimsy");
        sim.app().setVersion(u"1.0.5");
        if (d.imei) {
            rt::String id = d.imei;
            sim.extensions().add(pelmo::HWInfo::EXTENSION_ID, [id](const rt::String& fn, const rt::List&) {
                return fn == u"getIMEI" ? rt::Value(id) : rt::Value(u"");
            });
        }
        if (d.shareExtensions) {
            sim.extensions().add(pelmo::TencentOpenExtension::EXTENSION_ID);
            sim.extensions().add(pelmo::WeixinSdk::EXTENSION_ID);
        }
        if (d.before) d.before(sim);
        p = pelmo::Pelmo::create();
    }
    ~Shell() {
        p.reset();
        resetHost();
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    std::shared_ptr<rt::sim::SimWebView> page() const { return sim.lastWebView(); }

    // Dispatches the ready event directly on the web view instead of having the page send it.
    void ready() {
        pelmo::CorlithBridgeEvent e(pelmo::CorlithBridgeEvent::DEVICE_READY);
        p->webView->dispatchEvent(e);
    }

    // The page calls a host function, as the bridge script sends it; with `answer`, it asks for one.
    void call(const rt::String& method, const std::string& argumentsJson = "[]", bool answer = false) {
        auto args = rt::parseJsonUtf8(argumentsJson);
        // A failed ASSERT leaves only this method; the test itself runs on without the call having
        // been sent.
        ASSERT_TRUE(args.ok() && args.value.isList()) << argumentsJson;
        auto record = rt::Value::record({{u"method", method}, {u"arguments", args.value}});
        // The callback name returns as the method of the answer: asIsConnectNet is answered by a
        // page call to [CorlithMethod]asIsConnectNet.
        if (answer) record.asRecord().set(u"callBack", rt::String(u"[CorlithMethod]") + method);
        record.asRecord().set(u"token", pelmo::CorlithDisk::pageToken());
        page()->pageNavigate(pelmo::CorlithDisk::SENDING_PROTOCOL() + u"[CorlithData]" +
                             pelmo::Base64::encodeString(rt::stringify(record).text));
    }

    // The host's calls into the page so far, one "method [arguments]" each.
    std::vector<std::string> pageCalls() const {
        static const rt::String head = u"javascript:CorlithBridge.doCall('";
        std::vector<std::string> out;
        for (const auto& url : page()->loadedURLs()) {
            // Other loaded URLs, such as the start page, are not calls and are skipped.
            if (url.compare(0, head.size(), head) != 0) continue;
            // Cuts the head and the two characters that close the call. The head has 33
            // characters, so a URL of 75 leaves 75 - 33 - 2 = 40 characters of Base64.
            auto body = url.substr(head.size(), url.size() - head.size() - 2);
            auto record = rt::parseJsonUtf8(pelmo::Base64::decode(body));
            if (!record.ok()) {
                // A placeholder keeps the number of entries equal to the number of calls, so
                // positions taken earlier still fit.
                out.push_back("unreadable");
                continue;
            }
            out.push_back(record.value.get(u"method").toUtf8() + " " +
                          rt::stringifyUtf8(record.value.get(u"arguments")));
        }
        return out;
    }
    // The space after the name is compared too, so a longer method name with the same beginning
    // does not match.
    std::vector<std::string> pageCallsOf(const std::string& method) const {
        std::vector<std::string> out;
        for (auto& c : pageCalls())
            if (c.compare(0, method.size() + 1, method + " ") == 0) out.push_back(c);
        return out;
    }

    // A start past the end is cut to the log's size and gives an empty list: from 5 with 3 lines
    // returns none.
    std::vector<std::string> logSince(std::size_t from) const {
        const auto& all = sim.logLines();
        return {all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end()};
    }

    // Declared before p, so it is built first and destroyed last.
    rt::sim::SimPlatform sim;
    std::shared_ptr<pelmo::Pelmo> p;
};

}  // namespace app_test
