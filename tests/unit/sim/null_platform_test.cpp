// The platform that does nothing, for tests that want no device: it stands in without running anything,
// refuses what it cannot do with a reason, and keeps the seam's rules.
#include "runtime/platform/null_platform.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_platform.h"
#include "runtime/display/stage.h"

namespace {

// The null platform makes itself the current rt::platform() while it lives, and its end makes the
// simulated device current again. The inner scope ensures that the later platform goes first.
TEST(NullPlatform, StandsInForADeviceAndPutsBackThePlatformBefore) {
    rt::sim::SimPlatform sim;
    {
        rt::NullPlatform none;
        EXPECT_EQ(&rt::platform(), &none);
        bool ran = false;
        none.clock().setTimeout(0, [&] { ran = true; });
        none.clock().post([&] { ran = true; });
        EXPECT_FALSE(ran) << "time never moves on the null platform";
        EXPECT_EQ(none.createWebView(), nullptr);
        EXPECT_EQ(none.stores().open(u"s"), nullptr);
        auto read = none.files().readText("/etc/hostname");
        EXPECT_FALSE(read.ok());
        EXPECT_NE(read.error(), "");
        EXPECT_FALSE(none.files().writeText("/tmp/x", u"x").ok()) << "a write it cannot do says so";
        EXPECT_THROW(none.audio().setAudioPlaybackMode(u"media"), rt::Error);
        EXPECT_EQ(none.text().measure(u"Hello", {}).width, 0);
        // Only the ASCII letters change: B and C become lower-case while Ä stays as it is.
        EXPECT_EQ(none.toLowerCase(u"ÄBC"), u"Äbc");
    }
    EXPECT_EQ(&rt::platform(), &sim);
}

TEST(NullPlatform, KeepsTheRulesOfTheSeam) {
    rt::NullPlatform none;
    std::vector<std::string> log;
    for (auto kind : {rt::Event::ACTIVATE, rt::Event::DEACTIVATE, rt::Event::EXITING})
        none.app().on(kind, [&, kind](rt::Event&) { log.push_back(rt::toUtf8(kind)); });
    // The return value tells whether the state changed. A new platform counts as active, so
    // setActive(true) returns false and raises no notice, and the log begins with "deactivate".
    EXPECT_FALSE(none.setActive(true));
    EXPECT_TRUE(none.setActive(false));
    EXPECT_FALSE(none.app().active());
    EXPECT_TRUE(none.requestQuit());
    // Quitting without an explicit code leaves 0.
    EXPECT_EQ(none.exitCode(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"deactivate", "exiting"}));
}

}  // namespace
