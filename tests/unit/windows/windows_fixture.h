// A root container on the simulated device's stage, made the root of the UI kit, with the kit's static
// lists emptied before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pelmo/UIComponent.h"
#include "pelmo/base/BaseWindow.h"
#include "pelmo/managers/GameManager.h"
#include "pelmo/utils/LayoutUtil.h"
#include "platform/sim/sim_platform.h"
#include "runtime/display/display.h"
#include "tests/support/display.h"

namespace pelmo::test {

inline void resetWindowKit() {
    BaseWindow::showViewList.clear();
    LayoutUtil::mask = nullptr;
    LayoutUtil::mark_dict.clear();
    LayoutUtil::modalNum = 0;
    LayoutUtil::escs.clear();
    LayoutUtil::windows.clear();
    LayoutUtil::windowsFun.clear();
    LayoutUtil::lastingWindow.clear();
    LayoutUtil::noCloseWindow.clear();
    UIComponent::container = GameManager::container = nullptr;
    UIComponent::stage = GameManager::stage = nullptr;
    UIComponent::uiConWidth = 640;
    UIComponent::uiConHeight = 960;
}

// A sprite with a filled w x h rectangle at its origin.
inline std::shared_ptr<rt::Sprite> box(double w, double h, const rt::String& name = {}) {
    return box(0, 0, w, h, 0x336699, name);
}

class WindowKit : public ::testing::Test {
protected:
    rt::sim::SimPlatform sim;
    std::shared_ptr<rt::Sprite> root = std::make_shared<rt::Sprite>();

    void SetUp() override {
        resetWindowKit();
        root->setName(u"root");
        sim.stage().addChild(root);
        UIComponent::container = GameManager::container = root.get();
        UIComponent::stage = GameManager::stage = &sim.stage();
    }
    void TearDown() override { resetWindowKit(); }

    // The names of the root's children, bottom first.
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (const auto& c : root->children()) out.push_back(rt::toUtf8(c->name()));
        return out;
    }

    // Press and release at the centre of a node, through the stage's hit testing.
    void click(const rt::DisplayObject& node) { pelmo::test::click(sim.stage(), node); }
};

}  // namespace pelmo::test
