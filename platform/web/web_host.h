// What the automation channel drives in a browser page, over the platform's public entry points only: the
// stage's pointer input, the key path, activation, the network notices. A page has no dialogs of its own
// to answer and cannot write a picture of itself to a file.
#pragma once

#include "platform/web/web_platform.h"
#include "runtime/automation/automation_host.h"

namespace rt::web {

class WebHost : public AutomationHost {
public:
    explicit WebHost(WebPlatform& p) : AutomationHost(p), platform_(p) {}

    // The list from now on: the device stops following the browser's online state, and the change is
    // announced.
    void setNetwork(std::vector<NetworkInterface> interfaces) override;
    void screenshot(const std::string& file, std::function<void(std::string error)> done) override;

protected:
    std::vector<WebView*> pages() override;

private:
    WebPlatform& platform_;
};

}  // namespace rt::web
