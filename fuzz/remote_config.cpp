// The remote configuration document as the configuration server may send it: the bytes are the reply to
// the version check's request, answered through the simulated device's HTTP table, so the reply's reader,
// the settings it applies and the decision it leads to (a message box, the start going on) all see them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pelmo/UIComponent.h"
#include "pelmo/base/BaseWindow.h"
#include "pelmo/config/GameConfig.h"
#include "pelmo/managers/GameManager.h"
#include "pelmo/phoneUtil/CheckFileVersion.h"
#include "pelmo/settings/Settings.h"
#include "pelmo/utils/LayoutUtil.h"
#include "platform/sim/sim_platform.h"
#include "runtime/display/sprite.h"

namespace {

constexpr const char16_t* kUrl = u"https://config.test/phoneConfig.xml";

struct Stage {
    rt::sim::SimPlatform sim;
    std::shared_ptr<rt::Sprite> root = std::make_shared<rt::Sprite>();
    Stage() {
        sim.stage().addChild(root);
        pelmo::UIComponent::container = pelmo::GameManager::container = root.get();
        pelmo::UIComponent::stage = pelmo::GameManager::stage = &sim.stage();
        pelmo::Settings s;
        s.remoteConfigUrl = kUrl;
        pelmo::Settings::install(s);
        sim.app().setVersion(u"1.2.3");
    }
    // Whatever the last document left: its message boxes, the window kit's lists, the applied settings.
    void reset() {
        pelmo::CheckFileVersion::reset();
        root->removeChildren();
        pelmo::BaseWindow::showViewList.clear();
        pelmo::LayoutUtil::mask = nullptr;
        pelmo::LayoutUtil::mark_dict.clear();
        pelmo::LayoutUtil::modalNum = 0;
        pelmo::LayoutUtil::escs.clear();
        pelmo::LayoutUtil::windows.clear();
        pelmo::LayoutUtil::windowsFun.clear();
        pelmo::LayoutUtil::lastingWindow.clear();
        pelmo::LayoutUtil::noCloseWindow.clear();
        pelmo::GameConfig::bulletin = u"";
        pelmo::GameConfig::infoURL = u"";
        sim.http().clearTable();
        sim.http().clearRequests();
        sim.clearLog();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Stage stage;
    stage.reset();
    const std::string reply(reinterpret_cast<const char*>(data), size);
    stage.sim.http().respondBody(kUrl, rt::fromUtf8(reply));
    int continued = 0;
    pelmo::CheckFileVersion::instance.checkVersion([&] { ++continued; });
    stage.sim.clock().runPending();
    (void)pelmo::CheckFileVersion::instance.appUrl();
    pelmo::CheckFileVersion::reset();  // the continuation refers to this call's frame
    return 0;
}
