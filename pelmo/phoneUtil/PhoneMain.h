// The device lifecycle service: the Back and Menu keys, foreground and background, the connectivity flag
// isOpenNet of PhoneConfig, and the application descriptor's version and name.
#pragma once

#include <cstdint>
#include <memory>

#include "pelmo/phoneUtil/PhoneMainIOS.h"
#include "runtime/events/event_dispatcher.h"
#include "runtime/value/value.h"

namespace pelmo {

class PhoneMain {
public:
    static PhoneMain* getInstance();

    std::int32_t times = 0;                      // Menu presses so far; never reset
    std::unique_ptr<PhoneMainIOS> phoneMainIos;  // only where the device's interface list is not available
    bool isActive = true;

    rt::String version() const;  // the application descriptor's version number
    void updateIOSNet();         // one more iOS check, without a notice
    void keepAwake(bool) {}      // Not built yet: nothing keeps the device awake.

    // Drops the instance (tests start from a fresh device); the old one stops reacting to anything.
    static void reset();

private:
    PhoneMain();
    // Online with the first active interface named "wifi" or "mobile" (any letter case).
    void checkNet(bool announce);
    void onKey(rt::Event& e);
    void onBackBtn(const rt::Value& confirmed);
    void onActivate();
    void onDeactivate();
    rt::String applicationName() const;

    bool retired_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    rt::Listener onKey_, onNetworkChange_, onExiting_, onActivate_, onDeactivate_, onKeepAwake_,
        onDisKeepAwake_;
};

}  // namespace pelmo
