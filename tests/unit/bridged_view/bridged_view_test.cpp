// The bridged web view on the simulated device: attachment by the display tree and its own visibility,
// the viewport, the snapshot, and the interception of the page's navigations.
#include <gtest/gtest.h>

#include "pelmo/bridge/Base64.h"
#include "pelmo/bridge/CorlithBridge.h"
#include "pelmo/bridge/CorlithBridgeEvent.h"
#include "pelmo/bridge/CorlithDisk.h"
#include "platform/sim/sim_platform.h"
#include "runtime/display/bitmap_data.h"
#include "runtime/display/sprite.h"
#include "runtime/display/stage.h"
#include "runtime/value/json.h"

using namespace pelmo;

namespace {

// Milliseconds in one frame at 60 frames a second, about 16.67. Advancing the simulated clock by
// this much runs one frame end.
constexpr double kFrame = 1000.0 / 60;

// Each test gets its own device with two small pages installed and an empty holder on the stage.
// The holder plays the ancestor: tests move, hide or empty it to see how the web view inside a
// CorlithBridge follows the display tree.
struct View : ::testing::Test {
    rt::sim::SimPlatform sim;
    std::shared_ptr<rt::Sprite> holder = std::make_shared<rt::Sprite>();

    // The pages are in the install folder before CorlithDisk is initialized, and the disk is
    // initialized before any test builds a view. The page token and the paths used by the helpers
    // come from CorlithDisk, so the helpers depend on this too.
    View() {
        sim.writeInstallFile("www/index.html", "<html><head></head><body>game</body></html>");
        sim.writeInstallFile("www/other.html", "<html><head></head><body>other</body></html>");
        CorlithDisk::setDebugMode(true);
        CorlithDisk::initialize(&sim.stage());
        sim.stage().addChild(holder);
    }
    std::shared_ptr<CorlithBridge> make(unsigned x = 0, unsigned y = 0, unsigned w = 320, unsigned h = 480) {
        return std::make_shared<CorlithBridge>(x, y, w, h);
    }
    // Returns the web view created last. A test that builds several components must read it before
    // building the next one.
    std::shared_ptr<rt::sim::SimWebView> page() { return sim.lastWebView(); }
    void frame() { sim.clock().advance(kFrame); }
    // A message the page script would send, token included.
    rt::String message(const rt::String& method, rt::List args = {}) {
        // Carries no callBack field, so a host function reached this way sends no answer. Tests
        // that need one build their record by hand.
        auto record =
            rt::Value::record({{u"method", method},
                               {u"arguments", rt::Value(std::make_shared<rt::List>(std::move(args)))},
                               {u"token", CorlithDisk::pageToken()}});
        return CorlithDisk::SENDING_PROTOCOL() + u"[CorlithData]" +
               Base64::encodeString(rt::stringify(record).text);
    }
    // A local link as our page script sends it: with the page token that frames of other origins lack.
    static rt::String linked(const rt::String& url) {
        // Adds "#" only when the address has no fragment yet: "applink:/other.html" becomes
        // "applink:/other.html#[CorlithToken]" plus the token, while an address that already has a
        // fragment gets the marker appended to it.
        return url + (url.find(u'#') == rt::String::npos ? u"#" : u"") + u"[CorlithToken]" +
               CorlithDisk::pageToken();
    }
    // Gives the address the view reports once a local page is loaded: the file URL of the path the
    // disk assigns to the name, not the applink address itself.
    rt::String pageURL(const char* name) {
        return sim.files().fileURL(CorlithDisk::getFilePath(rt::String(u"applink:/") + rt::fromUtf8(name)));
    }
};

}  // namespace

// Loading does not depend on the display tree, so a page can be prepared before it is shown. The
// clock has to advance because the load finishes later on the simulated device.
TEST_F(View, BuiltButNeverAddedLoadsWithoutShowing) {
    auto v = make();
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(100);
    EXPECT_EQ(page()->location(), pageURL("index.html"));
    EXPECT_FALSE(page()->attached());
}

// The position goes through the ancestors' transforms, the size does not. With the holder at 10,
// 20 and scaled by 2 across, x is 10 + 2 * 5 = 20 and y is 20 + 7 = 27, while the width stays 100.
// After setX(15), x is 10 + 2 * 15 = 40, without waiting for a frame.
TEST_F(View, AddedAttachesAndTheViewportFollowsTheScreenPosition) {
    holder->setX(10);
    holder->setY(20);
    holder->setScaleX(2);
    auto v = make(5, 7, 100, 50);
    holder->addChild(v);
    EXPECT_TRUE(page()->attached());
    EXPECT_EQ(page()->viewport(), (rt::Rect{20, 27, 100, 50}));
    v->setX(15);
    EXPECT_EQ(page()->viewport().x, 40);
    v->setSize(64, 32);
    EXPECT_EQ(page()->viewport(), (rt::Rect{40, 27, 64, 32}));
}

// The component does not react to an ancestor's flag at the moment it changes; the check at the
// end of each frame finds the difference. Hiding and showing the holder therefore both take effect
// one frame end later.
TEST_F(View, AnInvisibleAncestorDetachesAtTheFrameEndAndVisibleAttachesAtTheNextOne) {
    auto v = make();
    holder->addChild(v);
    holder->setVisible(false);
    EXPECT_TRUE(page()->attached());  // until the end of the frame
    frame();
    EXPECT_FALSE(page()->attached());
    holder->setVisible(true);
    EXPECT_FALSE(page()->attached());
    frame();
    EXPECT_TRUE(page()->attached());
}

// Writing the component's own flag attaches or detaches immediately and does not look at the
// ancestors. The next frame end does look at them, so a view switched on under a hidden holder is
// attached for at most that one frame.
TEST_F(View, OwnVisibilityActsAtOnceEvenUnderAnInvisibleAncestor) {
    auto v = make();
    holder->addChild(v);
    v->setVisible(false);
    EXPECT_FALSE(page()->attached());
    holder->setVisible(false);
    frame();
    v->setVisible(true);
    EXPECT_TRUE(page()->attached());  // at once, until the next frame end corrects it
    frame();
    EXPECT_FALSE(page()->attached());
}

// The first addChild attaches the view, but after a removal neither adding it again nor a frame
// end does. Code that moves the component within the tree has to write its visibility afterwards.
TEST_F(View, RemovedStaysDetachedUntilVisibilityIsWrittenAgain) {
    auto v = make();
    holder->addChild(v);
    holder->removeChild(*v);
    EXPECT_FALSE(page()->attached());
    holder->addChild(v);
    frame();
    EXPECT_FALSE(page()->attached());
    // The flag was true all along, so it is the write that attaches the view and not a change of
    // value. Skipping writes of an equal value in setVisible would break this.
    v->setVisible(true);
    EXPECT_TRUE(page()->attached());
}

// The web view is not drawn with the display tree, so alpha has no effect on it: even under a
// fully transparent holder it stays attached at full size. Hiding it takes visibility, not alpha.
TEST_F(View, OpacityDoesNotReachThePage) {
    auto v = make();
    holder->addChild(v);
    v->setAlpha(0.1);
    holder->setAlpha(0);
    frame();
    EXPECT_TRUE(page()->attached());
    EXPECT_EQ(page()->viewport().width, 320);
}

// The component is itself a bitmap that can show a picture of the page in place of the live view.
// Taking the picture and showing it are separate steps: getSnapShot fills the pixels and announces
// them, setSnapShotVisible swaps the two.
TEST_F(View, SnapshotReplacesTheLiveViewAndIsAnnouncedOneFrameLater) {
    auto v = make(0, 0, 4, 3);
    holder->addChild(v);
    page()->setSnapshotColor(0xFF336699);
    int announced = 0;
    v->addEventListener(CorlithBridgeEvent::ON_GET_SNAPSHOT, rt::listener([&](rt::Event&) { ++announced; }));
    v->getSnapShot();
    EXPECT_EQ(announced, 0);
    frame();
    EXPECT_EQ(announced, 1);
    // A second frame shows that the notice is sent once per request and not on every frame end.
    frame();
    EXPECT_EQ(announced, 1);
    ASSERT_TRUE(v->bitmapData());
    EXPECT_EQ(v->bitmapData()->width(), 4);
    EXPECT_EQ(v->bitmapData()->getPixel32(1, 1), 0xFF336699u);

    v->setSnapShotVisible(true);
    EXPECT_FALSE(page()->attached());
    // The qualified call reads the flag of the picture in the base class. The component's own
    // visible() is a separate flag and would not tell whether the picture is shown.
    EXPECT_TRUE(v->rt::Bitmap::visible());
    v->setSnapShotVisible(false);
    EXPECT_TRUE(page()->attached());
    EXPECT_FALSE(v->rt::Bitmap::visible());
}

// The page talks to the host by navigating to an address with the sending protocol. The view must
// catch that address and return false, because following it would replace the running page; the
// location check afterwards confirms that it stayed.
TEST_F(View, BridgeMessagesAreCaughtAndNeverNavigate) {
    auto v = make();
    holder->addChild(v);
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    int ready = 0;
    v->addEventListener(CorlithBridgeEvent::DEVICE_READY, rt::listener([&](rt::Event&) { ++ready; }));
    EXPECT_FALSE(page()->pageNavigate(message(u"___onDeviceReady")));
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(page()->location(), pageURL("index.html"));

    // The path record answers the page's request at once, as a script address.
    page()->clearLog();
    // The record is written out here because it needs a callBack, which message() does not add.
    // Without it the paths would be looked up and no answer would come.
    EXPECT_FALSE(page()->pageNavigate(
        CorlithDisk::SENDING_PROTOCOL() + u"[CorlithData]" +
        Base64::encodeString(
            rt::stringify(rt::Value::record({{u"method", u"___getFilePaths"},
                                             {u"arguments", rt::Value::list()},
                                             {u"callBack", u"[CorlithMethod]___getFilePaths"},
                                             {u"token", CorlithDisk::pageToken()}}))
                .text)));
    ASSERT_EQ(page()->scripts().size(), 1u);
    EXPECT_EQ(page()->scripts()[0].rfind(u"CorlithBridge.doCall('", 0), 0u);
}

// A local link is cancelled in the web view, hence false, and the host then loads the prepared
// file itself, which takes effect after the clock advances. A web address returns true and is
// followed by the view directly.
TEST_F(View, LocalLinksLoadThePreparedCopyAndWebLinksAreFollowed) {
    auto v = make();
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    EXPECT_FALSE(page()->pageNavigate(linked(u"applink:/other.html")));
    sim.clock().advance(10);
    EXPECT_EQ(page()->location(), pageURL("other.html"));
    EXPECT_TRUE(page()->pageNavigate(u"https://example.org/"));
    EXPECT_EQ(page()->location(), u"https://example.org/");
}

// The second argument of navigate is the address of the page asking. The message carries the
// correct token, so what refuses it is the sender's address alone: a web page, a local server, or
// a file outside the application's folders.
TEST_F(View, PagesThatAreNotOursCannotSpeakToTheHost) {
    auto v = make();
    int ready = 0;
    v->addEventListener(CorlithBridgeEvent::DEVICE_READY, rt::listener([&](rt::Event&) { ++ready; }));
    EXPECT_FALSE(page()->navigate(message(u"___onDeviceReady"), u"https://example.org/evil.html"));
    EXPECT_FALSE(page()->navigate(u"applink:/other.html", u"http://127.0.0.1:8000/x.html"));
    sim.clock().advance(10);
    EXPECT_EQ(ready, 0);
    EXPECT_NE(page()->location(), pageURL("other.html"));
    EXPECT_TRUE(sim.logContains("not the application's"));
    // A file outside our folders is not ours either.
    EXPECT_FALSE(page()->navigate(message(u"___onDeviceReady"), u"file:///etc/passwd"));
    // Nor one in a folder beside ours whose name only begins as ours does.
    auto& files = rt::platform().files();
    // "www2" begins with the letters of "www", so comparing the paths as plain text prefixes would
    // let this file in. The comparison has to respect the folder boundary.
    EXPECT_FALSE(page()->navigate(message(u"___onDeviceReady"),
                                  files.fileURL(files.installDir() / "www2" / "x.html")));
    EXPECT_EQ(ready, 0);
}

// An address that cannot be mapped to a file must end in a log line and not in an exception, which
// would show up as an uncaught error. The links carry a correct token, so the refusal comes from
// the address and not from the token check.
TEST_F(View, RefusedLocalAddressesAreLoggedAndTheGameGoesOn) {
    auto v = make();
    holder->addChild(v);
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    int raised = 0;
    sim.app().addEventListener(rt::UncaughtErrorEvent::UNCAUGHT_ERROR,
                               rt::listener([&](rt::Event&) { ++raised; }));
    // The escaped case becomes "applink:/../../x.html" once %2e is read as a dot, so the folder
    // check has to come after unescaping. The same holds for %00, which turns into a NUL only
    // then.
    const rt::String refused[] = {
        u"applink:other.html",             // no "/" after the prefix
        u"doclink:x.txt",                  //
        u"applink:/../x.html",             // leaves the working folder
        u"applink://../../x.html",         //
        u"doclink:/../../etc/passwd",      // leaves the documents folder
        u"applink:/%2e%2e/%2e%2e/x.html",  // decoded by the interception first
        u"applink:/a%00b.html",            // a NUL
    };
    for (const auto& url : refused) {
        SCOPED_TRACE(rt::toUtf8(url));
        // Emptying the log for each address ties the line found below to this one and not to an
        // earlier refusal.
        sim.clearLog();
        EXPECT_FALSE(page()->pageNavigate(linked(url)));
        sim.clock().advance(10);
        EXPECT_TRUE(sim.logContains("local address not followed"))
            << (sim.logLines().empty() ? "" : sim.logLines().back());
        EXPECT_EQ(page()->location(), pageURL("index.html"));
    }
    EXPECT_EQ(raised, 0);
    // A refusal must leave the component as it was: still visible, still attached, still showing
    // the page that held the link.
    EXPECT_TRUE(v->visible());
    EXPECT_TRUE(page()->attached());

    // A doubled slash is the page's own folder, not a refusal.
    EXPECT_FALSE(page()->pageNavigate(linked(u"applink://other.html")));
    sim.clock().advance(10);
    EXPECT_EQ(page()->location(), pageURL("other.html"));
}

// The token after the marker must match in full. A missing marker, an empty rest, a text one
// character short, one character long, or the right token followed by more text is refused, in
// plain or escaped form.
TEST_F(View, LocalAddressesNeedThePageTokenAsBridgeMessagesDo) {
    // A frame of another origin, or another server's redirect, navigates looking like our own page.
    auto v = make();
    holder->addChild(v);
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    int raised = 0;
    sim.app().addEventListener(rt::UncaughtErrorEvent::UNCAUGHT_ERROR,
                               rt::listener([&](rt::Event&) { ++raised; }));
    const rt::String token = CorlithDisk::pageToken();
    // Has the length of the real token, so comparing lengths is not enough to refuse it.
    const rt::String wrong = rt::String(token.size(), u'0');
    const rt::String refused[] = {
        u"applink:/other.html",
        u"doclink:/evil.html",
        u"applink:x",  // once hid the game for good
        u"applink:/other.html#[CorlithToken]",
        u"applink:/other.html#[CorlithToken]" + wrong,
        u"applink:/other.html#[CorlithToken]" + token.substr(0, token.size() - 1),
        u"applink:/other.html#[CorlithToken]" + token + u"x",
        u"applink:/other.html#[CorlithToken]" + token + u"[CorlithToken]" + wrong,
        u"applink:/other.html%23%5BCorlithToken%5D" + wrong,
    };
    for (const auto& url : refused) {
        SCOPED_TRACE(rt::toUtf8(url));
        sim.clearLog();
        EXPECT_FALSE(page()->pageNavigate(url));
        sim.clock().advance(10);
        // Asks for this particular message, since some of these addresses, such as "applink:x",
        // would also be refused for their form. The token is checked first.
        EXPECT_TRUE(sim.logContains("does not carry the page token"));
        EXPECT_EQ(page()->location(), pageURL("index.html"));
    }
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(v->visible());
    // Escaped as a browser may escape it, the token still proves the link ours.
    EXPECT_FALSE(page()->pageNavigate(u"applink:/other.html%23%5BCorlithToken%5D" + token));
    sim.clock().advance(10);
    EXPECT_EQ(page()->location(), pageURL("other.html"));
}

// A redirect is decided by a server and not by the page, so a bridge message, a local link or a
// local file address that arrives as one is dropped even with a valid token. Web addresses are not
// restricted in this way.
TEST_F(View, BridgeAndLocalAddressesThatArriveAsRedirectsAreIgnored) {
    auto v = make();
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    int calls = 0;
    v->addCallback(u"asTrace", [&](const rt::List&) {
        ++calls;
        return rt::Value();
    });
    // Each as our own page would send it, token and all: only where it comes from is wrong.
    const rt::String targets[] = {message(u"asTrace"), linked(u"applink:/other.html"),
                                  linked(u"doclink:/note.txt"), pageURL("other.html")};
    for (const auto& url : targets) {
        SCOPED_TRACE(rt::toUtf8(url));
        sim.clearLog();
        EXPECT_FALSE(page()->redirectTo(url));
        sim.clock().advance(10);
        EXPECT_TRUE(sim.logContains("arrived as a redirect"));
        EXPECT_EQ(page()->location(), pageURL("index.html"));
    }
    EXPECT_EQ(calls, 0);
    // Asked for by the page itself they go through; a redirect to any other address goes ahead.
    EXPECT_FALSE(page()->pageNavigate(message(u"asTrace")));
    // The same message now counts once, so its content was fine and the way it arrived was what
    // stopped it.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(page()->redirectTo(u"https://example.org/"));
    EXPECT_EQ(page()->location(), u"https://example.org/");
}

// The length is tested before any decoding, so an enormous message costs a comparison and a log
// line. The navigation is still cancelled, and the current page stays.
TEST_F(View, OversizedNavigationsAreRefusedBeforeTheyAreRead) {
    auto v = make();
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    int calls = 0;
    v->addCallback(u"asTrace", [&](const rt::List&) {
        ++calls;
        return rt::Value();
    });
    // The argument alone has MAX_MESSAGE characters, and Base64 makes four characters out of three
    // bytes, so the address is well past the limit.
    rt::String big = message(u"asTrace", {rt::Value(rt::String(CorlithBridgeExternal::MAX_MESSAGE, u'x'))});
    EXPECT_FALSE(page()->pageNavigate(big));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(sim.logContains("over the page message limit"));
    EXPECT_EQ(page()->location(), pageURL("index.html"));
}

// The limit is on the address as the page navigates: a message up to it is read, one character more is
// refused with one log line and never decoded. Base64 skips the filler, so only the length differs.
TEST_F(View, PageMessagesAreReadUpToTheLimitAndRefusedPastIt) {
    auto v = make();
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    int calls = 0;
    v->addCallback(u"asTrace", [&](const rt::List&) {
        ++calls;
        return rt::Value();
    });
    // Applies to the whole address, with protocol and marker, and not to the decoded record.
    const std::size_t limit = CorlithBridgeExternal::MAX_MESSAGE + 64;
    struct Case {
        std::size_t length;
        bool read;
    };
    // Takes one length below the limit, the limit itself and one above, so an off-by-one error in
    // either direction fails a case.
    for (const Case c : {Case{limit - 1, true}, Case{limit, true}, Case{limit + 1, false}}) {
        rt::String address = message(u"asTrace");
        // The count is unsigned, so the finished message must be shorter than the length asked
        // for; otherwise the difference would wrap to a huge number. A message without arguments
        // is far below the limit.
        address.append(c.length - address.size(), u'!');
        calls = 0;
        sim.clearLog();
        EXPECT_FALSE(page()->pageNavigate(address)) << c.length;  // never followed either way
        EXPECT_EQ(c.read ? 1 : 0, calls) << c.length;
        if (!c.read) {
            EXPECT_EQ(1u, sim.logLines().size()) << c.length;
        }
        EXPECT_EQ(!c.read, sim.logContains("over the page message limit")) << c.length;
    }
    EXPECT_EQ(page()->location(), pageURL("index.html"));
}

// A crash of the page's process is answered by a reload, unless the previous crash is less than a
// minute old. Then the page is left alone and an uncaught error is raised, so a page that crashes
// while starting does not reload without end.
TEST_F(View, APageWhoseProcessEndsIsLoadedOnceAgainAndASecondEndWithinAMinuteIsAnError) {
    auto v = make();
    holder->addChild(v);
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    std::vector<std::string> errors;
    sim.app().addEventListener(rt::UncaughtErrorEvent::UNCAUGHT_ERROR,
                               rt::listenerFor<rt::UncaughtErrorEvent>([&](rt::UncaughtErrorEvent& e) {
                                   errors.push_back(e.text());
                                   e.preventDefault();
                               }));
    // Counts over the view's whole action list, which is not cleared between steps. The numbers in
    // the table are therefore running totals, as are the error counts.
    auto reloads = [&] {
        const auto& a = page()->actions();
        return std::count(a.begin(), a.end(), std::string("reload"));
    };
    // The gap runs from one end to the next. 30000 ms is within the minute and gives the first
    // error. Exactly 60000 no longer counts as within, so the page is loaded again, as it is after
    // 60001. 59999 falls inside and gives the second error.
    struct Step {
        std::int64_t after;  // ms since the step before
        std::ptrdiff_t reloads;
        std::size_t errors;
    } steps[] = {
        {0, 1, 0},      // the first end: logged, loaded again
        {30000, 1, 1},  // again within a minute: the debug panel shows it
        {60000, 2, 1},  // a minute after the last: a passing fault again
        {60001, 3, 1},  //
        {59999, 3, 2},  //
    };
    for (const auto& step : steps) {
        sim.clock().advance(step.after);
        sim.clearLog();
        // Comparing with the count before the step tells which of the two log lines to expect,
        // without another column in the table.
        const std::size_t before = errors.size();
        page()->endPageProcess("it crashed");
        EXPECT_EQ(reloads(), step.reloads) << step.after;
        EXPECT_EQ(errors.size(), step.errors) << step.after;
        if (errors.size() == before) {
            EXPECT_TRUE(sim.logContains("ended (it crashed)")) << step.after;
        } else {
            // The panel cuts a long line at the window's edge: the log holds the error whole.
            EXPECT_TRUE(
                sim.logContains("the page's web process ended twice within a minute (it crashed); "
                                "the page is not loaded again"))
                << step.after;
        }
    }
    // Stops the test here if no error was caught, as the next line reads the first element.
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("ended twice within a minute (it crashed)"), std::string::npos) << errors[0];
}

// Unlike a crash, a hang is answered with one reload, and no amount of time renews it. Later hangs
// are logged and the page is left as it is.
TEST_F(View, APageThatStopsRespondingIsLoadedAgainOnceAndLoggedEveryTime) {
    auto v = make();
    holder->addChild(v);
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    auto reloads = [&] {
        const auto& a = page()->actions();
        return std::count(a.begin(), a.end(), std::string("reload"));
    };
    struct Step {
        const char* log;
        std::ptrdiff_t reloads;
    } steps[] = {
        {"CorlithBridge: the page stopped responding; loading it again", 1},
        // It would only stop again: left as it is, however much later.
        {"CorlithBridge: the page stopped responding again; it is not loaded again", 1},
        {"CorlithBridge: the page stopped responding again; it is not loaded again", 1},
    };
    for (const auto& step : steps) {
        // 70 seconds is longer than the minute used for crashes, so a hang handled by that rule
        // would reload again and fail the second step.
        sim.clock().advance(70000);
        sim.clearLog();
        page()->stopResponding();
        EXPECT_EQ(sim.logLines(), std::vector<std::string>{step.log});
        EXPECT_EQ(reloads(), step.reloads);
    }
    // The page's process ending is another matter: loaded again once, as before.
    sim.clearLog();
    // The crash counts separately from the hangs: the total rises from 1 to 2 although the one
    // reload for hanging is already used up.
    page()->endPageProcess("it crashed");
    EXPECT_EQ(reloads(), 2);
    EXPECT_TRUE(sim.logContains("loading the page again"));
}

// After dispose the component holds no web view, and the frame check it had running must be gone
// too, since it would otherwise work on a view that no longer exists.
TEST_F(View, DisposeReleasesTheView) {
    auto v = make();
    holder->addChild(v);
    // Keeps the web view alive past dispose, so that its disposed flag can still be read.
    auto p = page();
    v->dispose();
    EXPECT_TRUE(p->disposed());
    frame();  // the frame check no longer runs
    EXPECT_FALSE(v->view());
}

// The bridge script is inserted directly after every head tag, so text with two heads gets it
// twice. Links in the text are passed on unchanged. With the type text/plain the text is not
// touched at all.
TEST_F(View, LoadStringPutsTheBridgeAfterEveryHeadAndLeavesLinks) {
    auto v = make();
    v->loadString(u"<head><head><a href=\"appfile:/x.html\">");
    ASSERT_FALSE(page()->loads().empty());
    const rt::String& shown = page()->loads().back().text;
    rt::String script = u"<script type=\"text/javascript\">" + CorlithDisk::JSCODE + u"</script>";
    EXPECT_EQ(shown, u"<head>" + script + u"<head>" + script + u"<a href=\"appfile:/x.html\">");
    v->loadString(u"<head>", u"text/plain");
    EXPECT_EQ(page()->loads().back().text, u"<head>");
}

// The address is unescaped first, then the payload is taken from behind the first marker. A marker
// written with %5B or %u005B is thus recognized, and text in front of it does not matter.
TEST_F(View, MessagesAreReadAfterUnescapingAndFromTheFirstMarker) {
    auto v = make();
    holder->addChild(v);
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    std::vector<rt::String> got;
    v->addCallback(u"asTrace", [&](const rt::List& args) {
        got.push_back(args.at(0).asString());
        return rt::Value();
    });
    const rt::String marker = CorlithDisk::SENDING_PROTOCOL() + u"[CorlithData]";
    // A text whose message has "=" padding (decoding stops there) and a "+" (which unescape keeps).
    rt::String text, plain, b64;
    // Looks for a text whose Base64 has both characters. Three ">" on a three-byte boundary encode
    // as "Pj4+", and six in a row contain such a group wherever they start. The added letters
    // change the length until padding is needed. A search is used because the message also
    // contains the token, whose length counts too.
    for (int k = 0; k < 9; ++k) {
        text = rt::String(k / 3, u'a') + u">>>>>>" + rt::String(k % 3, u'b');
        plain = message(u"asTrace", {rt::Value(text)});
        b64 = plain.substr(marker.size());
        if (b64.find(u'=') != rt::String::npos && b64.find(u'+') != rt::String::npos) break;
    }
    ASSERT_NE(b64.find(u'='), rt::String::npos);
    ASSERT_NE(b64.find(u'+'), rt::String::npos);
    // Replaces each occurrence of one character with the given escape and copies the rest, so
    // calls can be nested to escape two characters.
    auto escaped = [&](const rt::String& text, char16_t c, const char16_t* with) {
        rt::String out;
        for (char16_t x : text) out += x == c ? rt::String(with) : rt::String(1, x);
        return out;
    };
    struct Case {
        const char* name;
        rt::String address;
    };
    // In the case with a second marker, the padding of the first payload ends the decoding, and
    // what follows is not read. In the case with an escaped letter, %74 is "t" and takes the place
    // of the marker's first character.
    const Case cases[] = {
        {"plain", plain},
        {"%XX brackets", escaped(marker, u'[', u"%5B") + b64},
        {"%XX both", escaped(escaped(marker, u'[', u"%5b"), u']', u"%5D") + b64},
        {"%uXXXX", escaped(marker, u'[', u"%u005B") + b64},
        {"escaped prefix letter", u"%74" + marker.substr(1) + b64},
        {"escaped payload", marker + escaped(escaped(b64, u'=', u"%3D"), u'+', u"%2B")},
        {"a second marker after the first", plain + marker + u"!!!!"},
        {"text before the marker", u"x" + plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        EXPECT_FALSE(page()->pageNavigate(c.address));
        // Compares the whole list, so a message that ran twice fails as well as one that was lost
        // or changed.
        EXPECT_EQ(got, std::vector<rt::String>{text});
    }
    EXPECT_EQ(page()->location(), pageURL("index.html"));
}

// On iPhone the constructor attaches the new view and detaches it again; on the other two systems
// it does neither. In all three cases a view that was not added to the tree ends up detached.
TEST_F(View, OnTheIphoneTheViewIsAttachedAndDetachedOnceWhenBuilt) {
    struct Case {
        const char16_t *os, *version;
        std::vector<std::string> built;
    };
    const Case cases[] = {
        {u"iPhone OS 17.2", u"IOS 32,0,0,0", {"attach", "detach"}},
        {u"Linux 5.10 Android", u"AND 32,0,0,0", {}},
        {u"Linux 6.1.0", u"LNX 32,0,0,0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(c.os));
        sim.device().setOS(c.os);
        sim.device().setVersion(c.version);
        auto v = make(0, 0, 10, 20);
        std::vector<std::string> seen;
        for (const auto& a : page()->actions())
            if (a == "attach" || a == "detach") seen.push_back(a);
        EXPECT_EQ(seen, c.built);
        EXPECT_FALSE(page()->attached());
    }
}

// The names with three underscores are answered by the component itself, with no addCallback by
// the test. ___onDomReady becomes an event that carries the page's first argument, and a null
// there arrives as null. ___getFilePaths returns the addresses the page needs for its files.
TEST_F(View, ReservedHostFunctionsAnswerThePathsAndAnnounceWithTheDomData) {
    auto v = make();
    std::vector<rt::Value> dom;
    v->addEventListener(
        CorlithBridgeEvent::DOM_LOADED,
        rt::listenerFor<CorlithBridgeEvent>([&](CorlithBridgeEvent& e) { dom.push_back(e.domLoadedData); }));
    page()->pageNavigate(message(u"___onDomReady", {rt::Value::record({{u"level", 3}})}));
    page()->pageNavigate(message(u"___onDomReady", {rt::Value(nullptr)}));
    ASSERT_EQ(dom.size(), 2u);
    EXPECT_EQ(rt::stringify(dom[0]).text, u"{\"level\":3}");
    EXPECT_TRUE(dom[1].isNull());

    page()->clearLog();
    auto record = rt::Value::record({{u"method", u"___getFilePaths"},
                                     {u"arguments", rt::Value::list()},
                                     {u"callBack", u"[CorlithMethod]___getFilePaths"},
                                     {u"token", CorlithDisk::pageToken()}});
    page()->pageNavigate(CorlithDisk::SENDING_PROTOCOL() + u"[CorlithData]" +
                         Base64::encodeString(rt::stringify(record).text));
    ASSERT_EQ(page()->scripts().size(), 1u);
    rt::String script = page()->scripts()[0];
    const rt::String head = u"CorlithBridge.doCall('";
    ASSERT_EQ(script.rfind(head, 0), 0u);
    // Cuts the Base64 out of the script: the head in front, and two characters at the end for the
    // closing quote and parenthesis.
    auto answer = rt::parseJsonUtf8(
        Base64::decode(rt::StringView(script).substr(head.size(), script.size() - head.size() - 2)));
    ASSERT_TRUE(answer);
    auto& files = sim.files();
    // The result is compared as text, so the order of the keys counts. rootPath and sourcePath
    // name the same folder here.
    const rt::String want =
        u"{\"method\":\"[CorlithMethod]___getFilePaths\",\"arguments\":[{\"rootPath\":\"" +
        files.fileURL(sim.files().installCacheDir() / "wwwSource") + u"\",\"sourcePath\":\"" +
        files.fileURL(sim.files().installCacheDir() / "wwwSource") + u"\",\"docsPath\":\"" +
        files.fileURL(files.documentsDir()) + u"\",\"extensions\":[\"html\",\"htm\",\"css\",\"js\"]}]}";
    EXPECT_EQ(rt::stringify(answer.value).text, want);
}

// With visible ancestors, the component's own flag decides whether anything shows, and the
// snapshot flag decides whether that is the live view or the picture. Under a hidden ancestor the
// live view is detached, but the picture keeps its flag, because the display tree already hides it
// along with the ancestor.
TEST_F(View, FrameEndShowsTheSnapshotOnlyWhereTheRulesSay) {
    // (in the tree and every ancestor visible, own flag, snapshot flag) -> view attached, picture shown.
    struct Case {
        const char* name;
        bool inTree, ancestorVisible, visible, snapShot;
        bool attached, picture;
    };
    const Case cases[] = {
        {"shown, live", true, true, true, false, true, false},
        {"shown, snapshot", true, true, true, true, false, true},
        {"shown, own flag off", true, true, false, false, false, false},
        {"shown, own flag off, snapshot", true, true, false, true, false, false},
        {"ancestor hidden, live", true, false, true, false, false, false},
        {"ancestor hidden, snapshot", true, false, true, true, false, true},  // the picture is left alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = make(0, 0, 4, 4);
        holder->setVisible(true);
        holder->addChild(v);
        // Takes a picture and lets its frame pass first, so the flags set below act on a component
        // that has pixels to show.
        v->getSnapShot();
        frame();
        v->setVisible(c.visible);
        v->setSnapShotVisible(c.snapShot);
        holder->setVisible(c.ancestorVisible);
        frame();
        EXPECT_EQ(page()->attached(), c.attached);
        EXPECT_EQ(v->rt::Bitmap::visible(), c.picture);
        // The holder is shared by all cases, so each component is removed and disposed before the
        // next is added.
        holder->removeChild(*v);
        v->dispose();
    }
    // Removed from the tree: the view goes, and frame ends no longer touch the picture.
    auto v = make(0, 0, 4, 4);
    holder->setVisible(true);
    holder->addChild(v);
    holder->removeChild(*v);
    frame();
    EXPECT_FALSE(page()->attached());
}

// A local link goes through the host, but it still adds an entry to the view's history: after the
// second page there is a way back, and after going back there is a way forward.
TEST_F(View, HistoryFlagsAndFocusComeFromTheView) {
    auto v = make();
    holder->addChild(v);
    EXPECT_FALSE(v->isHistoryBackEnabled());
    EXPECT_FALSE(v->isHistoryForwardEnabled());
    v->loadLocalURL(u"applink:/index.html");
    sim.clock().advance(10);
    page()->pageNavigate(linked(u"applink:/other.html"));
    sim.clock().advance(10);
    EXPECT_TRUE(v->isHistoryBackEnabled());
    EXPECT_FALSE(v->isHistoryForwardEnabled());
    EXPECT_TRUE(v->historyBack());
    sim.clock().advance(10);
    EXPECT_FALSE(v->isHistoryBackEnabled());
    EXPECT_TRUE(v->isHistoryForwardEnabled());

    // Focus notices are the view's own: listeners on the component hear them from the view.
    std::vector<std::string> heard;
    // Records whether the event's target is the web view. The listener is registered on the
    // component, yet the event it receives must come from the view.
    auto in = rt::listener([&](rt::Event& e) {
        heard.push_back("in:" + std::string(e.target() == page().get() ? "view" : "?"));
    });
    auto out = rt::listener([&](rt::Event&) { heard.push_back("out"); });
    v->addEventListener(rt::FocusEvent::FOCUS_IN, in);
    v->addEventListener(rt::FocusEvent::FOCUS_OUT, out);
    v->assignFocus();
    v->assignFocus(u"top");  // already focused: no second notice
    EXPECT_TRUE(page()->focused());
    v->setVisible(false);  // detached: the focus goes
    // Removing the listener on the component must also stop the notices from the view. The focus
    // gained below would otherwise add a second "in" to the list.
    v->removeEventListener(rt::FocusEvent::FOCUS_IN, in);
    v->setVisible(true);
    v->assignFocus(u"bottom");
    EXPECT_EQ(heard, (std::vector<std::string>{"in:view", "out"}));
    std::vector<std::string> asked;
    for (const auto& a : page()->actions())
        if (a.starts_with("assignFocus")) asked.push_back(a);
    // All three requests reach the view, including the one made while it already had the focus.
    // The direction defaults to "none".
    EXPECT_EQ(asked, (std::vector<std::string>{"assignFocus none", "assignFocus top", "assignFocus bottom"}));
}

// The picture can arrive several frames after the request. The notice waits for it, so a listener
// that reads bitmapData in its handler finds the new pixels and not the old ones.
TEST_F(View, TheSnapshotNoticeFollowsThePixels) {
    auto v = make(0, 0, 4, 3);
    holder->addChild(v);
    page()->setSnapshotColor(0xFF336699);
    page()->setSnapshotDelay(3 * kFrame);  // WebKit answers frames later on a heavy page
    std::vector<std::uint32_t> atNotice;
    v->addEventListener(CorlithBridgeEvent::ON_GET_SNAPSHOT, rt::listener([&](rt::Event&) {
                            atNotice.push_back(v->bitmapData()->getPixel32(1, 1));
                        }));
    v->getSnapShot();
    frame();
    frame();
    EXPECT_TRUE(atNotice.empty());  // no pixels yet, no notice
    // Five frames have now passed since the request, enough for the delay of three and for the
    // notice. The list must hold one entry.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(atNotice, std::vector<std::uint32_t>{0xFF336699u});

    // A view that gives no picture (detached, say): the picture keeps the last pixels and the notice says so.
    page()->setSnapshotDelay(0);
    // An empty picture must still lead to a notice, or a caller waiting for it would wait for
    // good. The bitmap is not cleared, so the second entry repeats the first colour.
    page()->setSnapshotProvider([] { return std::shared_ptr<rt::BitmapData>(); });
    v->setSnapShotVisible(true);
    v->getSnapShot();
    frame();
    frame();
    EXPECT_EQ(atNotice, (std::vector<std::uint32_t>{0xFF336699u, 0xFF336699u}));
    EXPECT_TRUE(sim.logContains("gave no snapshot"));
}

// The frame check runs on every frame, so it must write only when something differs. A needless
// write would raise the revision and cause a redraw each time, or send the web view the same
// viewport again.
TEST_F(View, AnIdleFrameChangesNothingThatMustBeDrawnAgain) {
    auto v = make();
    holder->addChild(v);
    // Two frames let the work that follows adding the view settle before the counts are taken.
    frame();
    frame();
    const auto revision = rt::DisplayObject::revision();
    const auto actions = page()->actions().size();
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(rt::DisplayObject::revision(), revision);
    EXPECT_EQ(page()->actions().size(), actions);  // no attach, detach or viewport again
}
