#include "tests/support/holders.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pelmo/UIComponent.h"
#include "pelmo/base/BaseWindow.h"
#include "pelmo/bridge/CorlithDisk.h"
#include "pelmo/config/ClientConfig.h"
#include "pelmo/config/GameConfig.h"
#include "pelmo/extensions/CommonExtension.h"
#include "pelmo/extensions/HWInfo.h"
#include "pelmo/extensions/WeixinSdk.h"
#include "pelmo/lib/manager/TimeManage.h"
#include "pelmo/lib/util/DebugTraceTextField.h"
#include "pelmo/main/LoginModel.h"
#include "pelmo/main/SoundManage.h"
#include "pelmo/managers/GameManager.h"
#include "pelmo/managers/LocalStoreManager.h"
#include "pelmo/phoneUtil/LocalNotifyManage.h"
#include "pelmo/phoneUtil/PhoneConfig.h"
#include "pelmo/phoneUtil/PhoneMain.h"
#include "pelmo/phoneUtil/QQSdkManage.h"
#include "pelmo/phoneUtil/ShareSdkManage.h"
#include "pelmo/settings/Settings.h"
#include "pelmo/system/JavaScriptAction.h"
#include "pelmo/utils/LayoutUtil.h"

namespace pelmo::test {

namespace {

// The holders' values are copied once before the first test (after every static initialiser ran, so no
// default value is written twice) and copied back before each test.
class Snapshot {
public:
    template <class T>
    void keep(T& field) {
        auto saved = std::make_shared<T>(field);
        restores_.push_back([&field, saved] { field = *saved; });
    }
    void restore() const {
        for (const auto& r : restores_) r();
    }

private:
    std::vector<std::function<void()>> restores_;
};

Snapshot& snapshot() {
    static Snapshot s = [] {
        Snapshot s;
        s.keep(GameConfig::configXML);
        s.keep(GameConfig::FilePath);
        s.keep(GameConfig::isDebug);
        s.keep(GameConfig::isTrace);
        s.keep(GameConfig::isJsRun);
        s.keep(GameConfig::version);
        s.keep(GameConfig::gameURL);
        s.keep(GameConfig::codeVersion);
        s.keep(GameConfig::isCloseVersion);
        s.keep(GameConfig::gatway);
        s.keep(GameConfig::resource);
        s.keep(GameConfig::photoURL);
        s.keep(GameConfig::bbsURL);
        s.keep(GameConfig::infoURL);
        s.keep(GameConfig::notify);
        s.keep(GameConfig::bulletin);
        s.keep(GameConfig::SOUND_URL);
        s.keep(GameConfig::Font);
        s.keep(GameConfig::lastSendDataTime);
        s.keep(GameConfig::token);
        s.keep(GameConfig::platform);
        s.keep(GameConfig::getInstance());
        s.keep(ClientConfig::openid);
        s.keep(ClientConfig::PinYin);
        s.keep(ClientConfig::UI_Guess);
        s.keep(ClientConfig::Font);
        s.keep(ClientConfig::qqShowUrl);
        s.keep(ClientConfig::isUse);
        s.keep(ClientConfig::serverID);
        s.keep(ClientConfig::webDebug);
        s.keep(PhoneConfig::scale);
        s.keep(PhoneConfig::isOpenNet);
        s.keep(GameManager::stage);
        s.keep(GameManager::container);
        s.keep(GameManager::uiConWidth);
        s.keep(GameManager::uiConHeight);
        s.keep(GameManager::isActivate);
        s.keep(UIComponent::stage);
        s.keep(UIComponent::container);
        s.keep(UIComponent::uiConWidth);
        s.keep(UIComponent::uiConHeight);
        s.keep(UIComponent::isActivate);
        s.keep(UIComponent::isShowShareBtn);
        s.keep(UIComponent::toolTipStageWidth);
        s.keep(LoginModel::e);
        s.keep(BaseWindow::showViewList);
        s.keep(LayoutUtil::mask);
        s.keep(LayoutUtil::mark_dict);
        s.keep(LayoutUtil::modalNum);
        s.keep(LayoutUtil::escs);
        s.keep(LayoutUtil::windows);
        s.keep(LayoutUtil::windowsFun);
        s.keep(LayoutUtil::lastingWindow);
        s.keep(LayoutUtil::noCloseWindow);
        return s;
    }();
    return s;
}

const Settings& loadedSettings() {
    static const Settings s = Settings::current();
    return s;
}

class HolderReset : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        snapshot();
        loadedSettings();
    }
    void OnTestStart(const ::testing::TestInfo&) override { resetHolders(); }
};

[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new HolderReset);
    return true;
}();

}  // namespace

void resetHolders() {
    snapshot().restore();
    Settings::install(loadedSettings());
    TimeManage::reset();
    JavaScriptAction::e.stop();
}

void resetServices() {
    PhoneMain::reset();
    QQSdkManage::reset();
    ShareSdkManage::reset();
    WeixinSdk::reset();
    SoundManage::reset();
    LocalStoreManager::reset();
    LocalNotifyManage::reset();
    HWInfo::reset();
    CommonExtension::reset();
    CorlithDisk::reset();
    DebugTraceTextField::instance.reset();
    resetHolders();
}

}  // namespace pelmo::test
