// Network detection on iOS, where the device's own interface list is not available: the iOS
// network-interface extension is asked, once at creation and then every 5000 ms while polling.
#pragma once

#include "runtime/platform/platform.h"

namespace pelmo {

class PhoneMainIOS {
public:
    explicit PhoneMainIOS(bool addChangeListener = false);
    ~PhoneMainIOS();
    PhoneMainIOS(const PhoneMainIOS&) = delete;
    PhoneMainIOS& operator=(const PhoneMainIOS&) = delete;

    static constexpr double kPeriodMs = 5000;

    void startCheckNet();
    void stopCheckNet();
    void updateNet() { checkNet(); }
    bool polling() const { return running_; }

private:
    // Stores the result in isOpenNet of PhoneConfig; false when the extension is missing (counted online).
    bool checkNet();
    void tick();

    bool hasTimer_ = false;
    bool running_ = false;
    rt::TimerId timer_ = 0;
};

}  // namespace pelmo
