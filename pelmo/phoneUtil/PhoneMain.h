// The device lifecycle service: it settles the connectivity flag when it is made and keeps it current.
#pragma once

#include "runtime/events/event_dispatcher.h"
#include "runtime/value/value.h"

namespace pelmo {

class PhoneMain {
public:
    static PhoneMain* getInstance();

    rt::String version() const;  // the application descriptor's version number
    void keepAwake(bool) {}

private:
    PhoneMain();
    // Online when the first active interface named "wifi" or "mobile" is found.
    void checkNet(bool announce);

    rt::Listener onNetworkChange_;
};

}  // namespace pelmo
