// The desktop's own extensions behind the system's adapters: the confirmation dialog, tips, screenshots,
// the mobile type, the device description and the notification schedule on a private D-Bus session.
#include <fstream>
#include <optional>

#include "desktop_live/live_fixture.h"
#include "desktop_live/private_bus.h"
#include "pelmo/extensions/CommonExtension.h"
#include "pelmo/extensions/HWInfo.h"
#include "pelmo/extensions/TencentOpenExtension.h"
#include "pelmo/phoneUtil/LocalNotifyManage.h"

using namespace rt;
using pelmo::CommonExtension;
using pelmo::LocalNotifyManage;

namespace {

// Drives the page-facing extensions and checks what comes out on the desktop side: dialogs through
// automation requests, tips and screenshots on the platform, notifications on a private bus. The
// extensions are static instances outside the fixture's ownership, so they are reset before a
// platform goes up or comes down. restart() replaces the platform but keeps the temporary folder,
// so stored data carries over from one run to the next, while each run logs to a new file. Tests
// that need the private bus create it first and then restart.
class Providers : public live::LiveDesktop {
protected:
    void SetUp() override {
        reset();
        live::LiveDesktop::SetUp();
    }
    void TearDown() override {
        reset();
        live::LiveDesktop::TearDown();
    }
    static void reset() {
        CommonExtension::reset();
        LocalNotifyManage::reset();
        pelmo::HWInfo::reset();
    }
    void restart(const std::string& device = "desktop") {
        // The extensions are reset while the old platform still exists; stop() then destroys it
        // before start() installs the next one.
        reset();
        stop();
        start(device);
    }
};

TEST_F(Providers, TheBackKeyDialogIsSeenAndAnsweredThroughTheAutomationChannel) {
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        // Optional, so that an answer of "no" can be told from no answer yet.
        std::optional<bool> answer;
        CommonExtension::getInstance()->backBtn([&](bool v) { answer = v; }, u"Brimsy", u"确定退出吗？");
        // Turns the loop so that the dialog is up before the automation channel is asked to list
        // it.
        spin();
        EXPECT_EQ(
            request(R"({"cmd":"dialogs"})"),
            R"({"ok":true,"result":[{"title":"Brimsy","message":"确定退出吗？","buttons":["取消","确定"]}]})");
        request(yes ? R"({"cmd":"answer","accept":true})" : R"({"cmd":"answer","accept":false})");
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, yes);
        // An answered dialog must be gone from the list, otherwise the second pass would find two.
        EXPECT_EQ(request(R"({"cmd":"dialogs"})"), R"({"ok":true,"result":[]})");
    }
}

TEST_F(Providers, APackagesOwnButtonLabelsReachTheBackKeyDialog) {
    pelmo::TencentOpenExtension qq;
    std::optional<bool> answer;
    // The accepting label is passed first, yet the dialog lists its buttons with the refusing one
    // first: "Leave", "Stay" becomes ["Stay","Leave"]. Accepting still has to answer true.
    qq.backBtn([&](const Value& v) { answer = v.toBoolean(); }, u"Tap", u"Leave Tap?", u"Leave", u"Stay");
    spin();
    EXPECT_EQ(request(R"({"cmd":"dialogs"})"),
              R"({"ok":true,"result":[{"title":"Tap","message":"Leave Tap?","buttons":["Stay","Leave"]}]})");
    request(R"({"cmd":"answer","accept":true})");
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
}

TEST_F(Providers, TipsScreenshotsAndVibration) {
    auto* c = CommonExtension::getInstance();
    c->vibrate(2);
    c->showTips(u"已保存");
    ASSERT_EQ(platform->nativeDialogs().tips().size(), 1u);
    EXPECT_EQ(platform->nativeDialogs().tips()[0], u"已保存");
    std::optional<String> path;
    c->screenshot([&](const String& p) { path = p; }, 64, 96);
    // The path arrives through a callback while the loop turns, with a longer limit than the
    // default 5 seconds.
    ASSERT_TRUE(spinUntil([&] { return path.has_value(); }, 15000));
    std::ifstream png(toUtf8(*path), std::ios::binary);
    char sig[8] = {};
    png.read(sig, 8);
    // Comparing the eight signature bytes shows that the file is a PNG; if it is missing or short,
    // the zero-filled buffer does not match.
    EXPECT_EQ(std::string(sig, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << toUtf8(*path);
}

TEST_F(Providers, TheMobileTypeFollowsTheProfile) {
    const std::pair<const char*, int> cases[] = {{"desktop", 0}, {"android", 1}, {"iphone", 2}, {"ipad", 3}};
    for (auto [device, type] : cases) {
        SCOPED_TRACE(device);
        // The device profile is an option given to the platform when it is built, so another
        // profile needs a new platform.
        restart(device);
        EXPECT_EQ(CommonExtension::getInstance()->mobileType(), type);
    }
}

TEST_F(Providers, TheDeviceHasNoImeiAndItsModelIsTheDmiProductName) {
    std::string dmi;
    {
        std::ifstream in("/sys/class/dmi/id/product_name");
        // If the file cannot be read, the name stays empty and the model is expected to be empty
        // too. Trailing spaces are cut before comparing.
        std::getline(in, dmi);
        while (!dmi.empty() && dmi.back() == ' ') dmi.pop_back();
    }
    auto info = pelmo::HWInfo::getHwInfo();
    EXPECT_EQ(info.imei, u"");
    EXPECT_EQ(toUtf8(info.model), dmi);
    EXPECT_FALSE(info.uniqueId.empty());
}

TEST_F(Providers, NotificationsAreShownWhenDueAndSurviveARestart) {
    live::PrivateBus bus(dir.path());
    ASSERT_TRUE(bus.ok());
    restart();  // GIO reaches the private bus
    auto* m = LocalNotifyManage::getInstance();
    m->clearAllNotify();
    // The clock counts milliseconds and addNotify takes seconds. The two readings bracket the
    // calls: if asked were 1000 and added 1004, the first entry would have to fall due between
    // 1300 and 1304.
    const double asked = platform->clock().now();
    m->addNotify(u"Brimsy", u"soon", 0.3);
    m->addNotify(u"Brimsy", u"<b>later</b> & more", 3600);
    const double added = platform->clock().now();
    // Due the page's number of seconds after the request: not earlier, not later.
    const auto due = platform->localNotifications()->pending();
    ASSERT_EQ(due.size(), 2u);
    EXPECT_GE(due[0].due, asked + 300);
    EXPECT_LE(due[0].due, added + 300);
    EXPECT_GE(due[1].due, asked + 3600 * 1000);
    EXPECT_LE(due[1].due, added + 3600 * 1000);
    EXPECT_TRUE(bus.notified().empty());
    ASSERT_TRUE(spinUntil([&] { return bus.notified().size() == 1; }, 10000));
    EXPECT_GE(platform->clock().now(), due[0].due);
    EXPECT_EQ(bus.notified()[0], R"({"app":"Pelmo","summary":"Brimsy","body":"soon"})");

    // Restarting takes the entry through the store. The 300 ms sleep outlasts its 0.2 s delay
    // without turning the loop, so the last run finds it overdue and must show it rather than
    // discard it.
    m->addNotify(u"Brimsy", u"while closed", 0.2);
    restart();  // closed before it fell due
    g_usleep(300000);
    restart();
    ASSERT_TRUE(spinUntil([&] { return bus.notified().size() == 2; }, 10000));
    EXPECT_EQ(bus.notified()[1], R"({"app":"Pelmo","summary":"Brimsy","body":"while closed"})");
    auto pending = platform->localNotifications()->pending();
    // The hour-long entry alone remains, so shown entries leave the schedule while the others
    // survive the restarts.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].content, u"<b>later</b> & more");

    // The loop is not turned between clearing and restarting, so the empty schedule has to reach
    // the store while the old platform is being stopped.
    LocalNotifyManage::getInstance()->clearAllNotify();
    restart();
    EXPECT_TRUE(platform->localNotifications()->pending().empty()) << "a cleared schedule stays cleared";
}

TEST_F(Providers, TheBodyIsShownAsWrittenNotAsMarkup) {
    live::PrivateBus bus(dir.path());
    ASSERT_TRUE(bus.ok());
    restart();
    LocalNotifyManage::getInstance()->addNotify(u"Brimsy", u"<b>x</b> & y", 0);
    ASSERT_TRUE(spinUntil([&] { return bus.notified().size() == 1; }, 10000));
    // The service receives the special characters escaped, "<b>" as "&lt;b&gt;" and "&" as
    // "&amp;", so a service that reads markup displays the original text.
    EXPECT_EQ(bus.notified()[0],
              R"({"app":"Pelmo","summary":"Brimsy","body":"&lt;b&gt;x&lt;/b&gt; &amp; y"})");
}

TEST_F(Providers, WithoutANotificationServiceALineSaysSoAndNothingFails) {
    live::PrivateBus bus(dir.path(), /*withNotificationService=*/false);
    ASSERT_TRUE(bus.ok());
    restart();
    LocalNotifyManage::getInstance()->addNotify(u"Brimsy", u"nobody listens", 0);
    // The failure is reported only once the loop has turned, so the log is polled.
    EXPECT_TRUE(spinUntil([&] { return logContains("no notification service answers"); }, 10000));
    EXPECT_TRUE(logContains("not shown: \"Brimsy\""));
    // An entry that could not be shown is still removed, not kept for another try.
    EXPECT_TRUE(platform->localNotifications()->pending().empty());
}

}  // namespace
