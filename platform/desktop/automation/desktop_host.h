// What the automation channel drives on the desktop device, over the platform's public entry points only:
// the stage's pointer input, the key path, activation, the network notices, the window's screenshot, the
// device's dialogs.
#pragma once

#include "platform/desktop/desktop_platform.h"
#include "runtime/automation/automation_host.h"

namespace rt::desktop {

class DesktopHost : public AutomationHost {
public:
    explicit DesktopHost(DesktopPlatform& p) : AutomationHost(p), platform_(p) {}

    // The list from now on: the device stops following the OS, and the change is announced.
    void setNetwork(std::vector<NetworkInterface> interfaces) override;
    bool answerDialog(bool accept) override { return platform_.nativeDialogs().answer(accept); }
    void screenshot(const std::string& file, std::function<void(std::string error)> done) override;
    Value frames() override;

protected:
    std::vector<WebView*> pages() override;

    DesktopPlatform& platform_;
};

}  // namespace rt::desktop
