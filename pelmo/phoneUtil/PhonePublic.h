// Finds the device lifecycle service by its class path at run time, for code that may be built without it.
#pragma once

#include <functional>

#include "runtime/value/value.h"

namespace pelmo {

class PhoneMain;

class PhonePublic {
public:
    static constexpr const char16_t* kPhoneMainPath = u"net.vantor.phoneUtil.PhoneMain";

    // The service, or nullptr when it is not part of the application or finding it failed. Never raises.
    static PhoneMain* getPhoneMain();

    // A class made findable by its path: its getInstance().
    static void registerClass(const rt::String& path, std::function<PhoneMain*()> getInstance);
    static void unregisterClass(const rt::String& path);
};

}  // namespace pelmo
