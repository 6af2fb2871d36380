// A package's own loading picture and texts, where the player meets each of them.
#include "pelmo/settings/Branding.h"

#include <gtest/gtest.h>

#include "pelmo/main/MsgManager.h"
#include "platform/render/renderer.h"
#include "runtime/display/bitmap.h"
#include "tests/unit/app/app_fixture.h"

using namespace pelmo;
using app_test::Device;
using app_test::Shell;

namespace {

// A package that names every text, and a picture of 64x96 in one colour.
Branding branded() {
    Branding b;
    // Relative to the install directory, where installBranded writes the picture.
    b.loading = "art/splash.png";
    b.loadingText = u"Loading Tap…";
    b.exitTitle = u"Tap";
    b.exitQuestion = u"Leave Tap?";
    b.exitYes = u"Leave";
    b.exitNo = u"Stay";
    b.offline = u"No network: Tap plays on.";
    b.notificationTitle = u"Tap says";
    return b;
}

// Runs as Device::before, so the picture and the branding are in place when Shell creates the
// application. It returns void because ASSERT_EQ leaves the function with a plain return.
void installBranded(rt::sim::SimPlatform& sim) {
    rt::BitmapData art(64, 96, false, 0xFFFF00FF);
    const auto file = sim.files().installDir() / "art" / "splash.png";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(rt::render::writePNG(art, file.string()), "");
    Branding::install(branded());
}

// Keeps the last match among the children, which is the box drawn on top. The result is null when
// there is none, so the test asserts it before use.
MsgManager* topBox(const Pelmo& p) {
    MsgManager* top = nullptr;
    for (const auto& c : p.children())
        if (auto* m = dynamic_cast<MsgManager*>(c.get())) top = m;
    return top;
}

}  // namespace

TEST(Branding, ThePackagesPictureAndTextsStandWhereTheShellsWould) {
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "the package's own" : "the shell's own");
        Device d{u"iPhone OS 17.2 iPhone14,2", u"Apple iOS", false};  // offline: the warning shows
        // Registers the QQ extension, whose call log is where the exit question is read below.
        d.shareExtensions = true;
        if (own) d.before = installBranded;
        Shell s(d);
        ASSERT_TRUE(s.p->bg);
        // Child 0 is the bottom of the loading screen, where the artwork lies.
        auto* art = dynamic_cast<rt::Bitmap*>(s.p->bg->getChildAt(0).get());
        ASSERT_TRUE(art);
        if (own) {
            // Stretched over the 640x960 artwork, behind the loading text.
            EXPECT_EQ(art->bitmapData()->width(), 64);
            // 640 / 64 and 960 / 96 are both 10, so the small picture grows evenly in both
            // directions.
            EXPECT_DOUBLE_EQ(art->scaleX(), 10);
            EXPECT_DOUBLE_EQ(art->scaleY(), 10);
            EXPECT_EQ(art->bitmapData()->getPixel32(5, 5), 0xFFFF00FFu);
        } else {
            EXPECT_EQ(art->bitmapData()->width(), 640);
            EXPECT_DOUBLE_EQ(art->scaleX(), 1);
        }
        EXPECT_EQ(s.p->bg->txt()->text(), own ? u"Loading Tap…" : u"正在初始化游戏，请稍候...");
        ASSERT_TRUE(topBox(*s.p));
        EXPECT_EQ(topBox(*s.p)->text()->text(),
                  own ? u"No network: Tap plays on." : u"当前网络不可用，建议连接网络进行游戏");

        s.ready();
        // Drops the calls made during start-up and ready(), leaving only what the back key causes.
        s.sim.extensions().clearCalls();
        s.sim.app().back();
        // The shell's dialog labels its own buttons; a package's labels travel with the question.
        EXPECT_EQ(
            s.sim.extensions().callLog(),
            (std::vector<std::string>{
                own ? R"(net.vantor.game.ane.TencentOpen callCommon ["clickBackBtn","Tap","Leave Tap?","Leave","Stay"])"
                    : R"(net.vantor.game.ane.TencentOpen callCommon ["clickBackBtn","Brimsy","确定退出吗？"])"}));

        s.call(u"asNotify", R"([[{"content":"come back","time":60}]])");
        // Calling back() on an empty list is undefined, so the test has to stop here if no
        // notification was added.
        ASSERT_FALSE(s.sim.localNotifications()->calls().empty());
        // The entry reads title, content and time. Without a package title the application's name,
        // Brimsy, stands in its place.
        EXPECT_EQ(s.sim.localNotifications()->calls().back(),
                  own ? "add Tap says|come back|60" : "add Brimsy|come back|60");
    }
}

TEST(Branding, APictureThatCannotBeDecodedLeavesTheShellsOwnWithALogLine) {
    Device d;
    d.before = [](rt::sim::SimPlatform& sim) {
        // The file exists but its bytes are no picture, so the decoding step fails rather than the
        // lookup.
        sim.writeInstallFile("splash.png", "not a picture");
        Branding b;
        b.loading = "splash.png";
        Branding::install(b);
    };
    Shell s(d);
    auto* art = dynamic_cast<rt::Bitmap*>(s.p->bg->getChildAt(0).get());
    ASSERT_TRUE(art);
    // 640 is the width of the shell's own artwork, as in the test above.
    EXPECT_EQ(art->bitmapData()->width(), 640);
    bool logged = false;
    // One line must both begin with the prefix and contain the reason; whatever stands between
    // them is left open.
    for (const auto& l : s.sim.logLines())
        logged |=
            l.find("loading screen: ") == 0 && l.find("splash.png is not a PNG picture") != std::string::npos;
    EXPECT_TRUE(logged);
}
