// What the automation channel drives in a running shell: the desktop device and the application on it.
#pragma once

#include "pelmo/Pelmo.h"
#include "platform/desktop/automation/desktop_host.h"

namespace app {

class ApplicationHost : public rt::desktop::DesktopHost {
public:
    using DesktopHost::DesktopHost;
    void setApplication(std::shared_ptr<pelmo::Pelmo> a) { app_ = std::move(a); }
    const std::shared_ptr<pelmo::Pelmo>& application() const { return app_; }

    // In the application's page view when there is one, otherwise as the device does.
    void eval(const rt::String& script, std::function<void(rt::ScriptResult)> done) override;
    rt::Value state() override;

private:
    std::shared_ptr<pelmo::Pelmo> app_;
};

}  // namespace app
