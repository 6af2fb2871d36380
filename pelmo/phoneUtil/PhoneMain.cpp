#include "pelmo/phoneUtil/PhoneMain.h"

#include "pelmo/phoneUtil/PhoneConfig.h"
#include "runtime/platform/platform.h"

namespace pelmo {

namespace {
rt::String lower(rt::String s) {
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}
}  // namespace

PhoneMain* PhoneMain::getInstance() {
    static PhoneMain* instance = new PhoneMain();  // lives until the process ends
    return instance;
}

PhoneMain::PhoneMain() {
    auto& device = rt::platform().device();
    if (device.networkInfoSupported()) {
        onNetworkChange_ = rt::listener([this](rt::Event&) { checkNet(true); });
        device.addEventListener(rt::Event::NETWORK_CHANGE, onNetworkChange_);
        checkNet(false);
    }
    if (PhoneConfig::isWindows()) PhoneConfig::isOpenNet = true;
}

void PhoneMain::checkNet(bool announce) {
    bool online = false;
    for (const auto& i : rt::platform().device().networkInterfaces()) {
        auto name = lower(i.name);
        if (i.active && (name == u"wifi" || name == u"mobile")) {
            online = true;
            break;
        }
    }
    PhoneConfig::isOpenNet = online;
    if (announce) {
        // Device notices feed this check; the application-wide notice tells listeners the flag is new.
        rt::Event again(rt::Event::NETWORK_CHANGE);
        rt::platform().app().dispatchEvent(again);
    }
}

rt::String PhoneMain::version() const { return rt::platform().app().version(); }

}  // namespace pelmo
