// What the automation channel drives on the desktop device, over the platform's public entry points only:
// the stage's pointer input, the key path, activation, the network notices, the window's screenshot, the
// device's dialogs. The shell derives from it to add its application (the page view and its state).
#pragma once

#include "platform/desktop/automation/automation.h"
#include "platform/desktop/desktop_platform.h"

namespace rt::desktop {

class DesktopHost : public AutomationHost {
public:
    explicit DesktopHost(DesktopPlatform& p) : platform_(p) {}

    Stage& stage() override { return platform_.stage(); }
    // Move, press and release at one point, as a pointer does; each reaches the uncaught-error funnel alone.
    void click(Point stagePoint) override;
    // Outside the stage the window shows, or under an attached page that the node is not drawn above.
    std::string unpressable(const DisplayObject& node, Point stagePoint) override;
    void key(unsigned keyCode) override { platform_.pressKey(keyCode); }
    void lifecycle(bool active) override { platform_.setActive(active); }
    // The list from now on: the device stops following the OS, and the change is announced.
    void setNetwork(std::vector<NetworkInterface> interfaces) override;
    // In the newest web view still alive.
    void eval(const String& script, std::function<void(ScriptResult)> done) override;
    Value state() override { return Value(nullptr); }
    std::vector<NativeDialog> dialogs() override { return platform_.dialogs(); }
    bool answerDialog(bool accept) override { return platform_.nativeDialogs().answer(accept); }
    void screenshot(const std::string& file, std::function<void(std::string error)> done) override;
    // After the answer is on its way: a normal close.
    void quit() override;

protected:
    DesktopPlatform& platform_;
};

}  // namespace rt::desktop
