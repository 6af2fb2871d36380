/*
 * Checks how PhoneConfig derives its platform flags from the device's OS description and player
 * type, and how addReqHeader rewrites a request's headers. Both tests drive a simulated device and
 * then call the static PhoneConfig functions, which find that device through the installed
 * platform. The header test also installs Settings first, as the referer comes from there.
 */
#include <gtest/gtest.h>

#include "pelmo/phoneUtil/PhoneConfig.h"
#include "pelmo/settings/Settings.h"
#include "platform/sim/sim_platform.h"

using pelmo::PhoneConfig;

namespace {

// Filled by position. Web and mobile have no column because the loop derives them from the others.
struct DeviceCase {
    const char16_t* os;
    const char16_t* player;
    bool air, windows, android, ios;
};

}  // namespace

TEST(PhoneConfig, FlagsFollowOsDescriptionAndPlayerType) {
    const DeviceCase cases[] = {
        {u"Linux 6.1.0", u"Desktop", true, false, true, false},  // Android reports "Linux"
        {u"iPhone OS 17.2 iPhone14,2", u"Desktop", true, false, false, true},
        {u"iPadOS 17.1 iPad13,4", u"Desktop", true, false, false, true},  // iPad without "iPhone OS"
        {u"Windows 10", u"Desktop", true, true, false, false},
        {u"Windows 10", u"PlugIn", false, true, false, false},  // inside a browser page
        {u"Mac OS 14.2", u"ActiveX", false, false, false, false},
        {u"linux 6.1", u"desktop", false, false, false, false},  // matching is case-sensitive
        {u"Linux 6.1", u"Desktop ", false, false, true, false},  // player type must be exact
    };
    // One platform is altered row by row, so the flags must be worked out from the device on each
    // call; a cached answer would fail from the second differing row on.
    rt::sim::SimPlatform p;
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(c.os) + " / " + rt::toUtf8(c.player));
        p.device().setOS(c.os);
        p.device().setPlayerType(c.player);
        EXPECT_EQ(PhoneConfig::isAir(), c.air);
        EXPECT_EQ(PhoneConfig::isWeb(), !c.air);
        // Windows needs the desktop player too: "Windows 10" with "PlugIn" is false. Android does
        // not, as the "Desktop " row shows.
        EXPECT_EQ(PhoneConfig::isWindows(), c.windows);
        EXPECT_EQ(PhoneConfig::isAndroid(), c.android);
        EXPECT_EQ(PhoneConfig::isIOS(), c.ios);
        EXPECT_EQ(PhoneConfig::isMobile(), c.android || c.ios);
    }
}

TEST(PhoneConfig, AddReqHeaderOnDesktopSendsOnlyTheReferer) {
    rt::sim::SimPlatform p;
    pelmo::Settings s;
    s.refererUrl = u"http://example.test/game/";
    pelmo::Settings::install(s);

    rt::HttpRequest req;
    req.url = u"http://example.test/config.xml";
    // All three entries must go, including the old Referer, which is replaced rather than joined
    // by a second one.
    req.headers = {{u"Accept", u"text/xml"}, {u"Referer", u"old"}, {u"X-Other", u"1"}};
    rt::HttpRequest& out = PhoneConfig::addReqHeader(req);
    // The same object comes back, changed in place.
    EXPECT_EQ(&out, &req);
    ASSERT_EQ(req.headers.size(), 1u);
    EXPECT_EQ(req.headers[0].first, u"Referer");
    EXPECT_EQ(req.headers[0].second, u"http://example.test/game/");
    EXPECT_EQ(req.url, u"http://example.test/config.xml");

    // With a browser player type the headers must stay as the caller set them.
    p.device().setPlayerType(u"PlugIn");
    rt::HttpRequest web;
    web.headers = {{u"Accept", u"text/xml"}};
    EXPECT_EQ(&PhoneConfig::addReqHeader(web), &web);
    ASSERT_EQ(web.headers.size(), 1u);
    EXPECT_EQ(web.headers[0].first, u"Accept");
}
