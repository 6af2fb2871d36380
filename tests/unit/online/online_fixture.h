// The window kit on the simulated device with deployment settings installed, and the online services'
// holders reset before and after each test.
#pragma once

#include <string>
#include <vector>

#include "pelmo/config/GameConfig.h"
#include "pelmo/main/MsgManager.h"
#include "pelmo/managers/LocalStoreManager.h"
#include "pelmo/phoneUtil/CheckFileVersion.h"
#include "pelmo/settings/Settings.h"
#include "tests/unit/windows/windows_fixture.h"

namespace pelmo::test {

inline constexpr const char16_t* kConfigUrl = u"https://config.test/brimsy/phoneConfig_pelmo.xml";

class Online : public WindowKit {
protected:
    void SetUp() override {
        WindowKit::SetUp();
        resetOnline();
        Settings s;
        s.remoteConfigUrl = kConfigUrl;
        s.androidStoreUrl = u"https://store.test/android/detail?appid=1";
        s.iosStoreUrl = u"https://store.test/ios/id1?l=zh";
        s.qqShareLogoUrl = u"https://img.test/logo100.png";
        s.wxAppId = u"wx-test-id";
        Settings::install(s);
        sim.device().setOS(u"Linux 5.10 Android");
    }
    void TearDown() override {
        resetOnline();
        Settings::install(Settings{});
        WindowKit::TearDown();
    }
    static void resetOnline() {
        CheckFileVersion::reset();
        LocalStoreManager::reset();
        GameConfig::bulletin = u"";
        GameConfig::infoURL = u"";
    }

    // The message boxes on the root, bottom first.
    std::vector<MsgManager*> boxes() const {
        std::vector<MsgManager*> out;
        for (const auto& c : root->children())
            if (auto* m = dynamic_cast<MsgManager*>(c.get())) out.push_back(m);
        return out;
    }
    MsgManager* topBox() const {
        auto b = boxes();
        return b.empty() ? nullptr : b.back();
    }
    std::string topText() const { return topBox() ? rt::toUtf8(topBox()->text()->text()) : std::string(); }

    // A configuration document with the version, bulletin and request elements.
    static rt::String doc(const std::string& low, const std::string& number, const std::string& msgnew,
                          const std::string& extra = {}) {
        return rt::fromUtf8("<config><version lownumber=\"" + low + "\" number=\"" + number + "\" msgnew=\"" +
                            msgnew + "\"/>" + extra + "</config>");
    }
};

}  // namespace pelmo::test
