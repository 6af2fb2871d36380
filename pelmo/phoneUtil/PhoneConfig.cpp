/*
 * Answers platform questions by searching the device's OS description or player type afresh, and
 * lets the same answer decide a request's headers. The two data members are shared state written
 * from elsewhere: PhoneMain stores the result of its network checks in isOpenNet.
 */
#include "pelmo/phoneUtil/PhoneConfig.h"

#include "pelmo/lib/util/Holders.h"
#include "pelmo/settings/Settings.h"

namespace pelmo {

double PhoneConfig::scale = 1;
bool PhoneConfig::isOpenNet = false;
// Put back as they were at load before each test (tests/support).
PELMO_KEEP(PhoneConfig::scale);
PELMO_KEEP(PhoneConfig::isOpenNet);

namespace {

bool osContains(rt::StringView part) {
    return rt::Platform::current().device().os().find(part) != rt::String::npos;
}

}  // namespace

bool PhoneConfig::isAir() { return rt::Platform::current().device().playerType() == u"Desktop"; }
bool PhoneConfig::isWeb() { return !isAir(); }
bool PhoneConfig::isWindows() { return osContains(u"Windows"); }
bool PhoneConfig::isAndroid() { return osContains(u"Linux"); }
bool PhoneConfig::isIOS() { return osContains(u"iPhone OS") || osContains(u"iPad"); }
bool PhoneConfig::isMobile() { return isAndroid() || isIOS(); }

rt::HttpRequest& PhoneConfig::addReqHeader(rt::HttpRequest& request) {
    if (isAir()) {
        // Headers the caller set earlier are dropped here, so extra ones must be added after this
        // call.
        request.headers.clear();
        request.headers.emplace_back(u"Referer", Settings::current().refererUrl);
    }
    return request;
}

}  // namespace pelmo
