// What the automation channel drives in a running shell: the desktop device and the application on it.
#pragma once

#include "pelmo/Pelmo.h"
#include "platform/desktop/automation/automation.h"
#include "platform/desktop/desktop_platform.h"

namespace app {

class ApplicationHost : public rt::desktop::AutomationHost {
public:
    explicit ApplicationHost(rt::desktop::DesktopPlatform& p) : platform_(p) {}
    void setApplication(std::shared_ptr<pelmo::Pelmo> a) { app_ = std::move(a); }

    rt::Stage& stage() override { return platform_.stage(); }
    void click(rt::Point p) override { platform_.click(p.x, p.y); }
    void key(unsigned keyCode) override;
    void lifecycle(bool active) override { platform_.setActive(active); }
    void setNetwork(std::vector<rt::NetworkInterface> list) override {
        platform_.setNetworkInterfaces(std::move(list));
    }
    void eval(const rt::String& script, std::function<void(rt::ScriptResult)> done) override;
    rt::Value state() override;
    std::vector<rt::NativeDialog> dialogs() override { return platform_.dialogs(); }
    bool answerDialog(bool accept) override { return platform_.nativeDialogs().answer(accept); }
    void screenshot(const std::string& file, std::function<void(std::string)> done) override {
        platform_.screenshot(file, std::move(done));
    }
    void quit() override {
        platform_.post([this] { platform_.requestQuit(); });
    }

private:
    rt::desktop::DesktopPlatform& platform_;
    std::shared_ptr<pelmo::Pelmo> app_;
};

}  // namespace app
