/*
 * Runs the phone main object against a simulated device, clock, audio and extension set, and
 * checks what it leaves in shared static flags such as PhoneConfig::isOpenNet. The tests prepare
 * the device first and then call PhoneMain::getInstance(), because creating the instance runs the
 * first network check. After that they raise app or network events and read back flags, recorded
 * notices, extension calls or log text. Time is moved by hand through sim.clock(), so poll periods
 * can be checked to the millisecond.
 */
#include "pelmo/main/MsgTips.h"
#include "pelmo/phoneUtil/PhoneDispatcher.h"
#include "pelmo/phoneUtil/PhoneMainIOS.h"
#include "pelmo/phoneUtil/PhonePublic.h"
#include "runtime/events/keyboard_event.h"
#include "tests/unit/lifecycle/lifecycle_fixture.h"

using pelmo::ClientConfig;
using pelmo::GameManager;
using pelmo::PhoneConfig;
using pelmo::PhoneMain;
using pelmo::SoundManage;

TEST_F(LifecycleTest, TheInterfaceCheckTakesTheFirstActiveWifiOrMobileInAnyLetterCase) {
    struct Row {
        const char* name;
        std::vector<rt::NetworkInterface> list;
        bool online;
    };
    // On this path the name decides. The eth0 and wlan0 row is active and even has an address, yet
    // counts as offline; the iOS check further down judges addresses differently.
    const Row rows[] = {
        {"wifi in upper case", {iface(u"WIFI", true)}, true},
        {"only mobile data", {iface(u"Mobile", true)}, true},
        {"neither active", {iface(u"wifi", false), iface(u"mobile", false)}, false},
        {"other names do not count", {iface(u"eth0", true, true), iface(u"wlan0", true, true)}, false},
        {"an inactive one is skipped", {iface(u"mobile", false), iface(u"wifi", true)}, true},
        {"no interfaces", {}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Drops the instance of the previous row, so that getInstance() below builds a new one and
        // checks the new interface list.
        resetHolders();
        // Starts from the wrong answer, so a check that stored nothing would fail the row instead
        // of passing by luck.
        PhoneConfig::isOpenNet = !r.online;
        sim.device().setInitialInterfaces(r.list);
        PhoneMain::getInstance();
        EXPECT_EQ(PhoneConfig::isOpenNet, r.online);
    }
}

TEST_F(LifecycleTest, ANetworkChangeStoresTheFlagBeforeItIsAnnouncedAgain) {
    sim.device().setInitialInterfaces({iface(u"wifi", true)});
    PhoneMain::getInstance();
    EXPECT_TRUE(PhoneConfig::isOpenNet);
    // Watching starts after the instance exists, so the notice list holds what the later changes
    // raise and nothing from startup.
    watchNetworkNotices();

    sim.device().setNetworkInterfaces({iface(u"wifi", false)});
    // PhoneMain's own notice, then the device's application-wide one: both see the new flag.
    EXPECT_EQ(networkNotices(), (std::vector<bool>{false, false}));
    // The second change adds another pair. If the flag were stored after the first notice went
    // out, this pair would read false, true instead of true, true.
    sim.device().setNetworkInterfaces({iface(u"mobile", true)});
    EXPECT_EQ(networkNotices(), (std::vector<bool>{false, false, true, true}));
}

TEST_F(LifecycleTest, OnWindowsTheFlagStartsTrueAndThenFollowsTheInterfaces) {
    sim.device().setOS(u"Windows 10");
    sim.device().setInitialInterfaces({});
    PhoneMain::getInstance();
    // With no interfaces the name check would give false, so this true comes from the Windows
    // start value. The ethernet change below then gives false, since that name is neither wifi nor
    // mobile.
    EXPECT_TRUE(PhoneConfig::isOpenNet);
    sim.device().setNetworkInterfaces({iface(u"ethernet", true)});
    EXPECT_FALSE(PhoneConfig::isOpenNet);
}

TEST_F(LifecycleTest, TheFifthMenuPressTurnsOnTheWebDebugForGood) {
    PhoneMain::getInstance();
    // Index 4 is the fifth press. Presses six and seven stay true, which shows a one-way switch
    // and not a toggle, while the press count keeps rising.
    const bool after[] = {false, false, false, false, true, true, true};
    for (std::size_t i = 0; i < std::size(after); ++i) {
        sim.app().menu();
        EXPECT_EQ(PhoneMain::getInstance()->times, std::int32_t(i + 1));
        EXPECT_EQ(ClientConfig::webDebug, after[i]) << "press " << i + 1;
    }
}

TEST_F(LifecycleTest, BackWithoutTheQQAdapterIsSwallowed) {
    PhoneMain::getInstance();
    EXPECT_FALSE(sim.app().back());  // the default action (quitting) is suppressed
    EXPECT_FALSE(sim.app().quit());
    // No extension was added in this test, so swallowing the key must not lead to a native call.
    EXPECT_TRUE(sim.extensions().calls().empty());
    // Any other key does nothing.
    EXPECT_TRUE(sim.app().key(rt::Keyboard::ESCAPE));
}

TEST_F(LifecycleTest, BackAsksTheAdapterAndQuitsOnlyOnAConfirmation) {
    sim.app().setName(u"Brimsy");
    // The extension has to be there before init() runs, or the adapter would have nothing to
    // attach to.
    sim.extensions().add(pelmo::TencentOpenExtension::EXTENSION_ID);
    PhoneMain::getInstance();
    pelmo::QQSdkManage::getInstance()->init();
    // Forgets the calls made by init(), so the log compared below holds the question from the Back
    // press alone.
    sim.extensions().clearCalls();
    std::vector<std::string> order;
    // Records whether quit() was already true when the exiting notice arrived. That is how the
    // test proves the order of the two and not just that both happened.
    auto onExit = sim.app().on(rt::Event::EXITING, [&](rt::Event&) {
        order.push_back(sim.app().quit() ? "exiting after quit" : "exiting");
    });

    // The key is swallowed here too. Quitting has to wait for the answer, which comes later as a
    // status event from the extension.
    EXPECT_FALSE(sim.app().back());
    EXPECT_EQ(sim.extensions().callLog(),
              (std::vector<std::string>{
                  R"(net.vantor.game.ane.TencentOpen callCommon ["clickBackBtn","Brimsy","确定退出吗？"])"}));
    auto ctx = sim.extensions().context(pelmo::TencentOpenExtension::EXTENSION_ID);
    // Staying: nothing changes.
    ctx->status(u"clickBackBtn", u"false");
    EXPECT_FALSE(sim.app().quit());
    // A late login report reaching the Back-key callback is no confirmation.
    sim.app().back();
    ctx->status(u"login", uR"({"openid":"o","access_token":"t"})");
    EXPECT_FALSE(sim.app().quit());
    EXPECT_TRUE(order.empty());

    // Asks once more after the refusal and the login report, so that a question is open when the
    // confirmation arrives.
    sim.app().back();
    ctx->status(u"clickBackBtn", u"true");
    EXPECT_EQ(order, (std::vector<std::string>{"exiting"}));  // the exiting notice before the quit
    EXPECT_TRUE(sim.app().quit());
    EXPECT_EQ(sim.app().exitCode(), 0);
}

TEST_F(LifecycleTest, BackgroundAndForegroundPauseAndResumeTheMusicAtItsPosition) {
    PhoneMain::getInstance();
    SoundManage::e.playLocalBackSound(rt::Value::record({{u"url", u"www/bg.mp3"}, {u"loop", 99999}}));
    // Moves the position away from 0; otherwise a resume could not be told from a restart at the
    // beginning.
    sim.clock().advance(3000);
    auto sound = sim.audio().soundFor(u"www/bg.mp3");

    sim.app().deactivate();
    EXPECT_FALSE(PhoneMain::getInstance()->isActive);
    EXPECT_FALSE(GameManager::isActivate);
    EXPECT_TRUE(sim.audio().playingChannels().empty());
    EXPECT_DOUBLE_EQ(sound->channels().back()->position(), 3000);

    // The minute in the background must not count as played: the music resumes at 3000, not at
    // 63000.
    sim.clock().advance(60000);
    sim.app().activate();
    EXPECT_TRUE(PhoneMain::getInstance()->isActive);
    EXPECT_TRUE(GameManager::isActivate);
    // Exactly one channel may play, so resuming must not leave a second copy of the music running.
    ASSERT_EQ(sim.audio().playingChannels().size(), 1u);
    EXPECT_DOUBLE_EQ(sound->channels().back()->startMs(), 3000);
}

TEST_F(LifecycleTest, TheIosCheckCountsAnyActiveInterfaceWithAnAddress) {
    struct Row {
        const char* name;
        std::vector<rt::NetworkInterface> list;
        bool online;
    };
    // An active interface counts when it has an address, or when it is en0 or pdp_ip0 even without
    // one. So utun3 with an address passes, en1 without one fails, and EN0 shows that letter case
    // is ignored.
    const Row rows[] = {
        {"an address on another name", {iface(u"utun3", true, true)}, true},
        {"en0 without an address", {iface(u"EN0", true)}, true},
        {"cellular without an address", {iface(u"pdp_ip0", true)}, true},
        {"other names without an address", {iface(u"en1", true), iface(u"awdl0", true)}, false},
        {"inactive with an address", {iface(u"en0", false, true)}, false},
        {"nothing", {}, false},
    };
    becomeIOS();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        resetHolders();
        PhoneConfig::isOpenNet = !r.online;
        sim.iosNetwork().setInterfaces(r.list);
        auto* main = PhoneMain::getInstance();
        ASSERT_TRUE(main->phoneMainIos);
        EXPECT_EQ(PhoneConfig::isOpenNet, r.online);
        // Sets the wrong answer again, so the direct call has to store the result itself and
        // cannot lean on the startup check.
        PhoneConfig::isOpenNet = !r.online;
        main->updateIOSNet();  // the same check, without a notice
        EXPECT_EQ(PhoneConfig::isOpenNet, r.online);
    }
    EXPECT_EQ(sim.audio().audioPlaybackMode(), u"ambient");
}

TEST_F(LifecycleTest, TheIosPollRunsEveryFiveSecondsInTheForegroundOnly) {
    becomeIOS();
    PhoneMain::getInstance();
    EXPECT_TRUE(PhoneConfig::isOpenNet);
    watchNetworkNotices();

    // Lost in the foreground: seen at the next tick (5000 ms after start), one notice.
    sim.clock().advance(1000);
    sim.iosNetwork().setInterfaces({});
    // 1000 + 3999 = 4999 ms since the start, one short of the tick, so the old value still stands.
    sim.clock().advance(3999);
    EXPECT_TRUE(PhoneConfig::isOpenNet);
    sim.clock().advance(1);
    EXPECT_FALSE(PhoneConfig::isOpenNet);
    EXPECT_EQ(networkNotices(), (std::vector<bool>{false}));
    // Reaches 15000 ms and so covers the ticks at 10000 and 15000.
    sim.clock().advance(10000);  // no change, no notice
    EXPECT_EQ(networkNotices().size(), 1u);

    // Back in the background: nothing is polled; after the return the next check is a full period later.
    sim.app().deactivate();
    sim.iosNetwork().setInterfaces({iface(u"en0", true)});
    // The request count tells "not polled" from "polled but not reported"; the flag alone could
    // not.
    int requests = sim.iosNetwork().requests();
    sim.clock().advance(20000);
    EXPECT_EQ(sim.iosNetwork().requests(), requests);
    EXPECT_FALSE(PhoneConfig::isOpenNet);
    sim.app().activate();
    sim.clock().advance(4999);
    EXPECT_FALSE(PhoneConfig::isOpenNet);
    sim.clock().advance(1);
    EXPECT_TRUE(PhoneConfig::isOpenNet);
    EXPECT_EQ(networkNotices(), (std::vector<bool>{false, true}));
}

TEST_F(LifecycleTest, AMissingIosExtensionCountsAsOnlineAndAFailingAudioModeIsTraced) {
    becomeIOS();
    sim.enableIosNetworkInfo(false);
    sim.audio().setModeError("Error #3500: not supported");
    PhoneMain::getInstance();
    EXPECT_TRUE(PhoneConfig::isOpenNet);
    EXPECT_TRUE(sim.logContains("network-info extension package is not included"));
    EXPECT_TRUE(sim.logContains("ios 5.01 不支持Error: Error #3500: not supported"));
    // Clears the flag by hand, so that the true seen after the next tick must come from the poll.
    PhoneConfig::isOpenNet = false;
    sim.clock().advance(5000);
    EXPECT_TRUE(PhoneConfig::isOpenNet);
    // The poller exists only on iOS.
    pelmo::PhoneMainIOS elsewhere(true);
    EXPECT_TRUE(elsewhere.polling());
    resetHolders();
    sim.device().setOS(u"Linux 6.1");
    pelmo::PhoneMainIOS notIos(true);
    EXPECT_FALSE(notIos.polling());
}

TEST_F(LifecycleTest, PhonePublicFindsTheServiceByItsPathAndNeverRaises) {
    sim.app().setVersion(u"1.0.5");
    auto* found = pelmo::PhonePublic::getPhoneMain();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, PhoneMain::getInstance());
    EXPECT_EQ(found->version(), u"1.0.5");

    pelmo::PhonePublic::registerClass(pelmo::PhonePublic::kPhoneMainPath,
                                      []() -> PhoneMain* { throw rt::Error("lookup failed"); });
    EXPECT_EQ(pelmo::PhonePublic::getPhoneMain(), nullptr);
    pelmo::PhonePublic::unregisterClass(pelmo::PhonePublic::kPhoneMainPath);
    EXPECT_EQ(pelmo::PhonePublic::getPhoneMain(), nullptr);
    // Registers a working lookup again, because the calls above removed the one kept behind these
    // static functions.
    pelmo::PhonePublic::registerClass(pelmo::PhonePublic::kPhoneMainPath,
                                      [] { return PhoneMain::getInstance(); });
}

TEST_F(LifecycleTest, TheDispatcherRaisesKeepAwakeNoticesThatLeadNowhere) {
    PhoneMain::getInstance();
    std::vector<std::string> seen;
    auto& d = pelmo::PhoneDispatcher::instance;
    auto a = d.on(pelmo::PhoneDispatcher::KEEP_AWAKE, [&](rt::Event& e) { seen.push_back(e.toString()); });
    auto b =
        d.on(pelmo::PhoneDispatcher::DIS_KEEP_AWAKE, [&](rt::Event& e) { seen.push_back(e.toString()); });
    d.keepAwake(true);
    d.keepAwake(false);
    EXPECT_EQ(seen.size(), 2u);
    // Plants a timer by hand. clearTimer() must stop it in the clock and also set the stored id
    // back to 0.
    d.timer = sim.clock().setInterval(100, [] {});
    d.clearTimer();
    EXPECT_EQ(d.timer, 0u);
    EXPECT_EQ(sim.clock().timerCount(), 0u);
    // Both listeners refer to the local variable seen, while the dispatcher outlives this test, so
    // they have to be removed before it returns.
    d.removeEventListener(pelmo::PhoneDispatcher::KEEP_AWAKE, a);
    d.removeEventListener(pelmo::PhoneDispatcher::DIS_KEEP_AWAKE, b);
    pelmo::MsgTips::show(u"nothing is shown");
}
