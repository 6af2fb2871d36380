// The application's start on the simulated device: design scale, loading screen, the order of the start
// sequence, the reveal timer and the uncaught-error handler.
#include <gtest/gtest.h>

#include "pelmo/Pelmo.h"
#include "pelmo/bridge/CorlithBridgeEvent.h"
#include "pelmo/bridge/CorlithDisk.h"
#include "pelmo/config/GameConfig.h"
#include "pelmo/lib/util/DebugTraceTextField.h"
#include "pelmo/main/LoginModel.h"
#include "pelmo/main/MsgManager.h"
#include "pelmo/managers/GameManager.h"
#include "pelmo/phoneUtil/PhoneConfig.h"
#include "pelmo/phoneUtil/PhoneMain.h"
#include "platform/sim/sim_platform.h"
#include "tests/support/result.h"
#include "tests/unit/app/app_fixture.h"
#include "tests/unit/windows/windows_fixture.h"

using namespace pelmo;

namespace {

rt::NetworkInterface wifi(bool active = true) {
    rt::NetworkInterface i;
    i.name = u"wifi";
    i.active = active;
    return i;
}

// The message boxes among the root's children, bottom first.
std::vector<MsgManager*> msgBoxes(const Pelmo& p) {
    std::vector<MsgManager*> out;
    for (const auto& c : p.children())
        if (auto* m = dynamic_cast<MsgManager*>(c.get())) out.push_back(m);
    return out;
}

struct Start : ::testing::Test {
    rt::sim::SimPlatform sim;
    ~Start() override { app_test::resetHost(); }
    Start() {
        app_test::resetHost();
        sim.writeInstallFile("www/index.html", "<html><head></head><body>game</body></html>");
        sim.device().setOS(u"Linux 5.10 Android");
        sim.device().setNetworkInterfaces({wifi()});
    }
    void deviceReady(Pelmo& p) {
        CorlithBridgeEvent ready(CorlithBridgeEvent::DEVICE_READY);
        p.webView->dispatchEvent(ready);
    }
};

}  // namespace

struct ScreenCase {
    double w, h, scale;
    int uiW, uiH;
};

class DesignScale : public ::testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override { app_test::resetHost(); }
    void TearDown() override { app_test::resetHost(); }
};

TEST_P(DesignScale, FitsTheWidthAndPutsTheLoadingTextAtTheBottom) {
    const auto c = GetParam();
    rt::sim::SimPlatform sim;
    sim.setScreen(c.w, c.h);
    auto p = Pelmo::create();
    EXPECT_DOUBLE_EQ(PhoneConfig::scale, c.scale);
    EXPECT_DOUBLE_EQ(p->scaleX(), c.scale);
    EXPECT_DOUBLE_EQ(p->scaleY(), c.scale);
    EXPECT_EQ(GameManager::uiConWidth, c.uiW);
    EXPECT_EQ(GameManager::uiConHeight, c.uiH);
    ASSERT_TRUE(p->bg);
    EXPECT_EQ(p->bg->txt()->text(), u"正在初始化游戏，请稍候...");
    EXPECT_DOUBLE_EQ(p->bg->y() + p->bg->artworkHeight(), c.uiH);
    // The text field lies in the artwork's bottom band, so on screen it ends at the screen's bottom edge.
    auto b = p->bg->txt()->getBounds(&sim.stage());
    EXPECT_LE(b.bottom(), c.h + 0.5);
    EXPECT_GE(b.bottom(), c.h - 12 * c.scale);
}

INSTANTIATE_TEST_SUITE_P(Screens, DesignScale,
                         ::testing::Values(ScreenCase{1080, 1920, 1.6875, 640, 1137},
                                           ScreenCase{480, 800, 0.75, 640, 1066},
                                           ScreenCase{640, 960, 1, 640, 960},
                                           ScreenCase{1536, 2048, 2.4, 640, 853}));

TEST_F(Start, ConstructionWritesTheHoldersAndTheSurfaceModes) {
    auto p = Pelmo::create();
    EXPECT_FALSE(GameConfig::isDebug);
    EXPECT_TRUE(GameConfig::isTrace);
    EXPECT_EQ(GameManager::stage, &sim.stage());
    EXPECT_EQ(GameManager::container, p.get());
    EXPECT_EQ(sim.stage().align(), u"TL");
    EXPECT_EQ(sim.stage().scaleMode(), u"noScale");
    EXPECT_EQ(sim.stage().displayState(), u"fullScreenInteractive");
    EXPECT_TRUE(LoginModel::e.isTempUser);
}

TEST_F(Start, OnlineStartLoadsThePageWithoutShowingItUntilReady) {
    auto p = Pelmo::create();
    EXPECT_TRUE(PhoneConfig::isOpenNet);
    EXPECT_TRUE(msgBoxes(*p).empty());
    ASSERT_TRUE(p->webView);
    auto view = sim.lastWebView();
    ASSERT_TRUE(view);
    auto urls = view->loadedURLs();
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], sim.files().fileURL(CorlithDisk::getFilePath(u"applink:/index.html")));
    EXPECT_EQ(view->viewport(), (rt::Rect{0, 0, 640, 960}));
    EXPECT_EQ(p->webView->parent(), nullptr);
    sim.clock().advance(5000);
    EXPECT_FALSE(view->attached());
    EXPECT_TRUE(p->bg->parent());
}

TEST_F(Start, OfflinePhoneWarnsAndStillLoadsThePage) {
    sim.device().setNetworkInterfaces({wifi(false)});
    auto p = Pelmo::create();
    EXPECT_FALSE(PhoneConfig::isOpenNet);
    // A modal alert over the loading screen, with the cover between them.
    auto boxes = msgBoxes(*p);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text()->text(), u"当前网络不可用，建议连接网络进行游戏");
    EXPECT_GT(p->getChildIndex(*boxes[0]), p->getChildIndex(*p->bg));
    EXPECT_GT(p->getChildIndex(*LayoutUtil::mask), p->getChildIndex(*p->bg));
    // It does not hold the start up: the page loads, and OK closes the box.
    EXPECT_TRUE(p->webView);
    ASSERT_EQ(sim.lastWebView()->loadedURLs().size(), 1u);
    rt::MouseEvent click(rt::MouseEvent::CLICK);
    boxes[0]->okBtn()->dispatchEvent(click);
    EXPECT_TRUE(msgBoxes(*p).empty());
    EXPECT_FALSE(LayoutUtil::mask->parent());
}

TEST_F(Start, TheOfflineWarningLiesCentredInsideTheScreenOfEveryShape) {
    struct Case {
        double w, h;
    };
    for (const auto& c :
         {Case{1280, 720}, Case{1920, 1080}, Case{1080, 1920}, Case{640, 960}, Case{1536, 2048}}) {
        SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)));
        sim.setScreen(c.w, c.h);
        sim.device().setNetworkInterfaces({wifi(false)});
        auto p = Pelmo::create();
        auto boxes = msgBoxes(*p);
        ASSERT_EQ(boxes.size(), 1u);
        // In screen pixels: the whole card on the screen, its centre on the screen's centre.
        const rt::Rect b = boxes[0]->getBounds(&sim.stage());
        EXPECT_GE(b.x, 0);
        EXPECT_GE(b.y, 0);
        EXPECT_LE(b.right(), c.w);
        EXPECT_LE(b.bottom(), c.h);
        const double unit = PhoneConfig::scale;  // positions are whole design units
        EXPECT_NEAR(b.x + b.width / 2, c.w / 2, unit);
        EXPECT_NEAR(b.y + b.height / 2, c.h / 2, unit);
        // The cover still hides the whole screen.
        const rt::Rect m = LayoutUtil::mask->getBounds(&sim.stage());
        EXPECT_TRUE(m.x <= 0 && m.y <= 0 && m.right() >= c.w && m.bottom() >= c.h);
        sim.stage().removeChild(*p);
        pelmo::test::resetWindowKit();
    }
}

TEST_F(Start, WindowsNeverWarnsOffline) {
    sim.device().setOS(u"Windows 10");
    sim.device().setNetworkInterfaces({});
    auto p = Pelmo::create();
    EXPECT_TRUE(msgBoxes(*p).empty());
}

TEST_F(Start, TheOfflineWarningNeedsAnInstalledApplicationOffTheNetworkAndNotOnWindows) {
    struct Case {
        const char16_t* os;
        const char16_t* playerType;
        bool warned;
    };
    const Case cases[] = {
        {u"Linux 5.10 Android", u"Desktop", true},
        {u"iPhone OS 17.2", u"Desktop", true},
        {u"Windows 10", u"Desktop", false},
        {u"Linux 5.10 Android", u"PlugIn", false},  // inside a browser page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(c.os) + " / " + rt::toUtf8(c.playerType));
        sim.clearLog();
        sim.device().setOS(c.os);
        sim.device().setPlayerType(c.playerType);
        // The flag as the device service left it, whatever it decides for the system: off the network.
        PhoneMain::getInstance();
        PhoneConfig::isOpenNet = false;
        auto p = Pelmo::create();
        auto boxes = msgBoxes(*p);
        ASSERT_EQ(boxes.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(boxes[0]->text()->text(), u"当前网络不可用，建议连接网络进行游戏");
        }
        sim.stage().removeChild(*p);
        pelmo::test::resetWindowKit();
    }
}

// A Pelmo that is gone takes its listeners and continuations with it: the next one's start, the device's
// notices, an uncaught error and the loading screen's timer no longer reach the old one.
TEST_F(Start, APelmoThatIsGoneIsNotCalledByWhatOutlivesIt) {
    auto first = Pelmo::create();
    deviceReady(*first);  // arms the loading screen's timer and the activation and network listeners
    ASSERT_EQ(sim.webViews().size(), 1u);
    sim.stage().removeChild(*first);
    first.reset();

    auto second = Pelmo::create();         // the disk announces its parsing again
    EXPECT_EQ(sim.webViews().size(), 2u);  // one view for the new one, none for the old
    rt::Event activate(rt::Event::ACTIVATE);
    sim.app().dispatchEvent(activate);
    rt::Event network(rt::Event::NETWORK_CHANGE);
    sim.app().dispatchEvent(network);
    sim.clock().advance(2500);
    EXPECT_TRUE(second->webView);
}

TEST_F(Start, TheViewIsSizedInScreenPixelsAtEveryScale) {
    struct Case {
        double w, h;
    };
    for (const auto& c : {Case{1080, 1920}, Case{480, 800}, Case{1536, 2048}}) {
        SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)));
        sim.setScreen(c.w, c.h);
        auto p = Pelmo::create();
        ASSERT_TRUE(p->webView);
        EXPECT_EQ(sim.lastWebView()->viewport(), (rt::Rect{0, 0, c.w, c.h}));
        deviceReady(*p);
        // In the tree under the scaled root, the view still covers the screen, not 640 design units.
        EXPECT_EQ(sim.lastWebView()->viewport(), (rt::Rect{0, 0, c.w, c.h}));
        EXPECT_TRUE(sim.lastWebView()->attached());
        sim.stage().removeChild(*p);
    }
}

TEST_F(Start, AnErrorInsideTheStartSequenceReachesTheDebugPanel) {
    // The working folder's place is taken by a file: preparing the game fails inside the start.
    EXPECT_TRUE(
        support::succeeded(sim.files().writeBytes(sim.files().storageDir() / "wwwSource", "in the way")));
    EXPECT_TRUE(support::succeeded(
        sim.files().writeBytes(sim.files().installCacheDir() / "wwwSource", "in the way")));
    std::shared_ptr<Pelmo> p;
    rt::guarded(
        [&] { Pelmo::create([&](std::shared_ptr<Pelmo> made) { p = made; }); });  // as the loop runs it
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->webView);  // the sequence stopped at the error
    ASSERT_TRUE(DebugTraceTextField::instance.outputtext());
    EXPECT_NE(DebugTraceTextField::instance.outputtext()->text().find(u"cannot prepare the game files"),
              rt::String::npos);
    EXPECT_TRUE(p->bg->parent());
}

TEST_F(Start, ReadySignalPutsThePageOnScreenAndRemovesTheLoadingScreenAfter2000ms) {
    auto p = Pelmo::create();
    sim.clock().advance(100);
    deviceReady(*p);
    EXPECT_EQ(p->webView->parent(), p.get());
    EXPECT_GT(p->getChildIndex(*p->webView), p->getChildIndex(*p->bg));
    EXPECT_TRUE(sim.lastWebView()->attached());

    sim.clock().advance(1999);
    EXPECT_TRUE(p->bg->parent());
    sim.clock().advance(1);
    EXPECT_FALSE(p->bg->parent());
}

TEST_F(Start, ABoxUpAtTheReadySignalStaysAboveThePage) {
    sim.device().setNetworkInterfaces({wifi(false)});
    auto p = Pelmo::create();
    ASSERT_EQ(msgBoxes(*p).size(), 1u);
    deviceReady(*p);
    // The page goes in right above the loading screen, under the cover and the box, and stands there.
    EXPECT_EQ(p->getChildIndex(*p->webView), p->getChildIndex(*p->bg) + 1);
    EXPECT_LT(p->getChildIndex(*p->webView), p->getChildIndex(*LayoutUtil::mask));
    EXPECT_LT(p->getChildIndex(*LayoutUtil::mask), p->getChildIndex(*msgBoxes(*p)[0]));
    EXPECT_EQ(sim.lastWebView()->standIn().get(), p->webView.get());
    EXPECT_TRUE(sim.lastWebView()->attached());
    // Once the loading screen goes, the page is the bottom child and the answered box leaves nothing.
    sim.clock().advance(2000);
    pelmo::test::click(sim.stage(), *msgBoxes(*p)[0]->okBtn());
    EXPECT_TRUE(msgBoxes(*p).empty());
    EXPECT_EQ(p->numChildren(), 1);
    EXPECT_EQ(p->getChildAt(0), p->webView);
}

TEST_F(Start, SecondReadySignalIsIgnored) {
    auto p = Pelmo::create();
    deviceReady(*p);
    p->removeChild(*p->webView);
    deviceReady(*p);
    EXPECT_EQ(p->webView->parent(), nullptr);
}

TEST_F(Start, UncaughtErrorBeforeTheViewOnlyWritesThePanel) {
    sim.device().setNetworkInterfaces({});
    sim.writeInstallFile("www/index.html", "x");
    auto p = Pelmo::create();
    auto view = p->webView;
    p->webView.reset();
    sim.clock().setTimeout(10, [] { throw rt::Error("boom", "TypeError"); });
    sim.clock().advance(10);
    ASSERT_TRUE(DebugTraceTextField::instance.outputtext());
    EXPECT_EQ(DebugTraceTextField::instance.outputtext()->text(), u"TypeError: boom\n");
    EXPECT_TRUE(view->visible());
}

TEST_F(Start, UncaughtErrorOnceTheViewExistsHidesThePageForGood) {
    auto p = Pelmo::create();
    deviceReady(*p);
    ASSERT_TRUE(sim.lastWebView()->attached());
    sim.clock().setTimeout(10, [] { throw rt::Error("lost"); });
    sim.clock().advance(10);
    EXPECT_FALSE(p->webView->visible());
    EXPECT_FALSE(sim.lastWebView()->attached());
    sim.clock().advance(100);  // frames go on; nothing shows the page again
    EXPECT_FALSE(sim.lastWebView()->attached());
    EXPECT_EQ(DebugTraceTextField::instance.outputtext()->text(), u"Error: lost\n");
}
