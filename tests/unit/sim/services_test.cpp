// The simulated device raises its notices as a device would: navigations, keys, lifecycle, network.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/render/renderer.h"
#include "platform/sim/sim_platform.h"
#include "runtime/display/bitmap_data.h"
#include "runtime/events/keyboard_event.h"

using rt::sim::SimPlatform;

TEST(SimWebView, NavigationsAreAnnouncedAndCanBeCancelled) {
    SimPlatform sim;
    // The cast reaches the calls that only the simulated view has, such as pageNavigate and
    // loadedURLs; it relies on the simulated device handing out a SimWebView here.
    auto view = std::static_pointer_cast<rt::sim::SimWebView>(sim.createWebView());
    EXPECT_EQ(sim.lastWebView(), view);
    std::vector<std::string> log;
    // Builds a listener that logs under the given name. kind is captured by value because the
    // returned listener outlives this call. For an event without an address, such as COMPLETE, the
    // dynamic_cast gives null and only the name is logged.
    auto note = [&](const char* kind) {
        return [&, kind](rt::Event& e) {
            auto* lc = dynamic_cast<rt::LocationChangeEvent*>(&e);
            log.push_back(
                std::string(kind) +
                (lc ? " " + rt::toUtf8(lc->location) + " from " + rt::toUtf8(lc->sourceLocation) : ""));
        };
    };
    // Logs first and cancels afterwards, so a refused navigation still appears in the log. Only
    // addresses starting with "tuoba:" are held back.
    view->on(rt::Event::LOCATION_CHANGING, [&](rt::Event& e) {
        note("changing")(e);
        if (rt::toUtf8(static_cast<rt::LocationChangeEvent&>(e).location).starts_with("tuoba:"))
            e.preventDefault();
    });
    view->on(rt::Event::LOCATION_CHANGE, note("change"));
    view->on(rt::Event::COMPLETE, note("complete"));

    view->loadURL(u"file:///w/index.html");
    EXPECT_TRUE(log.empty());  // the view navigates on the loop, not inside loadURL, and the host's own
                               // load is not announced as a navigation about to happen
    sim.clock().runPending();
    // The return value tells whether the navigation went through. The refusal shows in three
    // places: false here, an unchanged location, and no "change" entry after "changing tuoba:" in
    // the log.
    EXPECT_FALSE(view->pageNavigate(u"tuoba:[CorlithData]eyJ9"));  // a bridge message: cancelled
    EXPECT_EQ(view->location(), u"file:///w/index.html");
    EXPECT_TRUE(view->navigate(u"file:///w/other.html", u"file:///w/index.html"));
    // A "changing" entry names the page being left as its source, while by the time of "change"
    // the source is already the new address, hence entries of the form "change X from X".
    EXPECT_EQ(
        log, (std::vector<std::string>{"change file:///w/index.html from file:///w/index.html", "complete",
                                       "changing tuoba:[CorlithData]eyJ9 from file:///w/index.html",
                                       "changing file:///w/other.html from file:///w/index.html",
                                       "change file:///w/other.html from file:///w/other.html", "complete"}));

    // Script addresses go to the page's script handler, not through navigation.
    std::vector<rt::String> ran;
    // Scripts from both ways in meet in this handler, in the order they were asked for: the text
    // of a javascript: address without its scheme, and the source given to evaluate. The "42"
    // travels back to the callback of evaluate as its json.
    view->setScriptHandler([&](const rt::String& s) {
        ran.push_back(s);
        return rt::ScriptResult{"42", ""};
    });
    log.clear();
    view->loadURL(u"javascript:CorlithBridge.doCall('e30=')");
    std::string answer;
    view->evaluate(u"6*7", [&](rt::ScriptResult r) { answer = r.json; });
    sim.clock().runPending();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ran, (std::vector<rt::String>{u"CorlithBridge.doCall('e30=')", u"6*7"}));
    EXPECT_EQ(answer, "42");
    EXPECT_EQ(view->location(), u"file:///w/other.html");
    // A script address leaves the location alone but is still recorded here. The page other.html
    // is not listed, because it was reached through navigate and not through loadURL.
    EXPECT_EQ(view->loadedURLs(),
              (std::vector<rt::String>{u"file:///w/index.html", u"javascript:CorlithBridge.doCall('e30=')"}));
}

TEST(WebViewAddresses, AScriptAddressIsReadAsABrowserReadsIt) {
    struct Case {
        rt::String url;
        // nullopt means the address is not a script address. An empty string is different:
        // "JAVASCRIPT:" is a script address with an empty script, and the handler is still called
        // with it.
        std::optional<rt::String> script;
    };
    // Blanks around the address are dropped and the scheme matches in any letter case, but it must
    // stand first and be followed directly by its colon. Escapes are decoded as UTF-8 bytes, so
    // the four escapes %F0%9F%98%80 give the one character U+1F600.
    const Case cases[] = {
        {u"javascript:f()", u"f()"},
        {u"  JavaScript:f()", u"f()"},
        {u"\t\njavascript:f() \r\n", u"f()"},
        {u"JAVASCRIPT:", u""},
        {u"javascript:a%20b%22", u"a b\""},
        {u"javascript:x=5%;y%zz%4", u"x=5%;y%zz%4"},  // a "%" that starts no escape stays
        {u"javascript:%E4%B8%AD%F0%9F%98%80", u"中\U0001F600"},
        {u"javascript:CorlithBridge.doCall('eyJh+/=')", u"CorlithBridge.doCall('eyJh+/=')"},
        {u"javascript:a\u00E9\xD83D\xDE00"
         u"b",
         u"a\u00E9\xD83D\xDE00"
         u"b"},
        {u"javascript:a\xD800"
         u"b",
         u"a\uFFFDb"},  // read as bytes, a lone surrogate is no character
        {u"javascripts:f()", std::nullopt},
        {u"javascript", std::nullopt},
        {u"java script:f()", std::nullopt},
        {u"file:///javascript:", std::nullopt},
        {u"https://example.com/?javascript:f()", std::nullopt},
    };
    SimPlatform sim;
    auto view = std::static_pointer_cast<rt::sim::SimWebView>(sim.createWebView());
    std::vector<rt::String> ran;
    view->setScriptHandler([&](const rt::String& s) {
        ran.push_back(s);
        return rt::ScriptResult{"null", ""};
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(c.url));
        EXPECT_EQ(rt::WebView::scriptOfAddress(c.url), c.script);
        // The handler appends to the same vector for each address, so it starts empty for every
        // case.
        ran.clear();
        view->loadURL(c.url);
        sim.clock().runPending();
        // The load is carried out by the loop, so runPending has to come before this check. An
        // address without a script must not reach the handler at all.
        EXPECT_EQ(ran, c.script ? std::vector<rt::String>{*c.script} : std::vector<rt::String>{});
        EXPECT_EQ(view->loadedURLs().back(), c.url) << "recorded as the host gave it";
    }
}

TEST(SimApplication, KeysLifecycleAndNetworkNoticesComeAsOnADevice) {
    SimPlatform sim;
    std::vector<std::string> log;
    bool keepBack = false;
    sim.app().addEventListener(rt::KeyboardEvent::KEY_DOWN,
                               rt::listenerFor<rt::KeyboardEvent>([&](rt::KeyboardEvent& e) {
                                   log.push_back("down " + std::to_string(e.keyCode));
                                   // Only the BACK key is suppressed, and only while keepBack is
                                   // set, so one listener serves both the press that is held back
                                   // and the one that quits.
                                   if (keepBack && e.keyCode == rt::Keyboard::BACK) e.preventDefault();
                               }));
    for (auto kind :
         {rt::Event::ACTIVATE, rt::Event::DEACTIVATE, rt::Event::EXITING, rt::Event::NETWORK_CHANGE})
        sim.app().on(kind, [&, kind](rt::Event&) { log.push_back("app " + rt::toUtf8(kind)); });
    // Logging the size of the list shows that the new interfaces are already in place when
    // listeners are told: after the empty list is set the entry ends in 0.
    sim.device().on(rt::Event::NETWORK_CHANGE, [&](rt::Event&) {
        log.push_back("device networkChange, " + std::to_string(sim.device().networkInterfaces().size()));
    });

    EXPECT_FALSE(sim.app().activate());  // already in the foreground: no notice
    EXPECT_TRUE(sim.app().deactivate());
    EXPECT_TRUE(sim.app().activate());
    // One call raises two notices, first on the device and then on the application, as the
    // expected log shows.
    sim.device().setNetworkInterfaces({});
    keepBack = true;
    EXPECT_FALSE(sim.app().back());  // suppressed: the application stays
    EXPECT_FALSE(sim.app().quit());
    // keepBack is still set, but the listener ignores it for the menu key, so this press is not
    // suppressed.
    EXPECT_TRUE(sim.app().menu());
    keepBack = false;
    EXPECT_TRUE(sim.app().back());  // the default action quits
    EXPECT_TRUE(sim.app().quit());
    EXPECT_EQ(sim.app().exitCode(), 0);
    // There is no "app exiting" entry although the application has quit: leaving through the
    // default action of the BACK key does not raise EXITING, unlike the normal close tried below.
    EXPECT_EQ(log,
              (std::vector<std::string>{"app deactivate", "app activate", "device networkChange, 0",
                                        "app networkChange", "down " + std::to_string(rt::Keyboard::BACK),
                                        "down " + std::to_string(rt::Keyboard::MENU),
                                        "down " + std::to_string(rt::Keyboard::BACK)}));

    // A cancelled normal close keeps the application running.
    SimPlatform other;
    other.app().on(rt::Event::EXITING, [](rt::Event& e) { e.preventDefault(); });
    // exiting() returns false when a listener prevented the close, and quit() then stays false as
    // well.
    EXPECT_FALSE(other.app().exiting());
    EXPECT_FALSE(other.app().quit());
}

TEST(SimExtensions, MissingOnesGiveNoContextAndPresentOnesRecordEveryCall) {
    SimPlatform sim;
    // An extension that was not added gives a null context and no exception, so a caller can test
    // for its presence.
    EXPECT_EQ(sim.extensions().createContext(u"com.weixin.ane", u""), nullptr);
    // This function plays the native side: it receives the function name and the arguments of each
    // call, and what it returns or throws reaches the caller of call().
    sim.extensions().add(u"net.ane.Common", [](const rt::String& fn, const rt::List& args) -> rt::Value {
        if (fn == u"getDeviceId") return rt::Value(u"dev-1");
        if (fn == u"echo") return args.empty() ? rt::Value() : args[0];
        throw rt::Error("no function " + rt::toUtf8(fn));
    });
    auto ctx = sim.extensions().createContext(u"net.ane.Common", u"");
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->call(u"getDeviceId", {}).toString(), u"dev-1");
    EXPECT_EQ(ctx->call(u"echo", {rt::Value(u"中"), rt::Value(2)}).toString(), u"中");
    EXPECT_THROW(ctx->call(u"nope", {}), rt::Error);
    // A call that throws is recorded too, as "nope" shows. The arguments are logged as a JSON
    // list, with text in quotes and numbers without.
    EXPECT_EQ(sim.extensions().callLog(),
              (std::vector<std::string>{"net.ane.Common getDeviceId []", "net.ane.Common echo [\"中\",2]",
                                        "net.ane.Common nope []"}));
    std::string status;
    ctx->addEventListener(rt::StatusEvent::STATUS, rt::listenerFor<rt::StatusEvent>([&](rt::StatusEvent& e) {
                              status = rt::toUtf8(e.code) + "/" + rt::toUtf8(e.level);
                          }));
    // The native side raises its event on the context the device keeps under this name, and the
    // listener added through ctx has to hear it.
    sim.extensions().context(u"net.ane.Common")->status(u"login", u"success");
    EXPECT_EQ(status, "login/success");
}

TEST(SimHttp, RequestsWaitForTheTestsAnswer) {
    SimPlatform sim;
    std::vector<std::string> got;
    // One entry per answer: the outcome as a number, the body, then the error. "0 <config/>" is a
    // completed request and "1 down" an input/output error with an empty body.
    auto done = [&](const rt::HttpResult& r) {
        got.push_back(std::to_string(int(r.outcome)) + " " + rt::toUtf8(r.body) + r.error);
    };
    auto a = sim.http().send({.url = u"http://cfg.test/phoneConfig_pelmo.xml"}, done);
    auto b = sim.http().send({.url = u"http://x.test/", .method = u"POST"}, done);
    auto c = sim.http().send({.url = u"http://y.test/"}, done);
    // With no answer prepared, send only queues the request. The ids stay pending in the order
    // sent until the test answers or cancels them.
    EXPECT_EQ(sim.http().pending(), (std::vector<rt::HttpId>{a, b, c}));
    sim.http().cancel(c);
    EXPECT_TRUE(sim.http().complete(a, u"<config/>"));
    EXPECT_FALSE(sim.http().complete(a, u"again"));  // answered once only
    EXPECT_TRUE(sim.http().ioError(b, "down"));
    EXPECT_FALSE(sim.http().securityError(c));  // cancelled: nothing arrives
    EXPECT_EQ(got, (std::vector<std::string>{"0 <config/>", "1 down"}));
    // An answered request can still be looked up by its id, together with what was sent.
    EXPECT_EQ(sim.http().find(b)->request.method, u"POST");
}

TEST(SimHttp, ABodyPastTheRequestsLimitArrivesAsAnInputOutputErrorWithALogLine) {
    SimPlatform sim;
    struct Case {
        // The limit counts UTF-8 bytes, and 0 means no limit. With a limit of 4, "ab" and é take
        // exactly four bytes and fit, while "abc" and é take five and do not.
        std::size_t max;
        const char16_t* body;
        bool cut;
    } cases[] = {
        {4, u"abcd", false},     {4, u"abcde", true},
        {4, u"ab\u00e9", false},  // é is two bytes
        {4, u"abc\u00e9", true}, {0, u"no limit at all", false},
    };
    // The same cases run for both ways of answering, which must apply the limit alike: first the
    // test completes the request by hand, then a body prepared with respondBody is delivered when
    // the clock runs.
    for (bool fromTable : {false, true}) {
        for (const auto& c : cases) {
            sim.clearLog();
            rt::HttpResult got;
            // The query and the fragment are there to be left out: the log line expected below
            // ends the address at "/a", so the token does not get into the log.
            rt::HttpRequest req{.url = u"http://cfg.test/a?token=t#f", .maxBodyBytes = c.max};
            if (fromTable) sim.http().respondBody(req.url, c.body, 200);
            auto id = sim.http().send(req, [&](const rt::HttpResult& r) { got = r; });
            if (fromTable)
                sim.clock().runPending();
            else
                sim.http().complete(id, c.body);
            std::string what = rt::toUtf8(c.body) + (fromTable ? " (table)" : "");
            if (!c.cut) {
                EXPECT_EQ(got.outcome, rt::HttpResult::Outcome::Complete) << what;
                EXPECT_EQ(got.body, c.body) << what;
                EXPECT_TRUE(sim.logLines().empty()) << what;
                continue;
            }
            EXPECT_EQ(got.outcome, rt::HttpResult::Outcome::IOError) << what;
            // Nothing of an oversized body is passed on, not even the four bytes that would have
            // fitted.
            EXPECT_EQ(got.body, u"") << what;
            // The text can say 4 because both cut cases use that limit; a cut case with another
            // limit would need another text here and in the log check.
            EXPECT_EQ(got.error, "the body is larger than 4 bytes: the transfer is cancelled") << what;
            EXPECT_TRUE(sim.logContains("HTTP http://cfg.test/a: the body is larger than 4 bytes")) << what;
            EXPECT_FALSE(sim.logContains("token")) << what;
        }
    }
}

TEST(SimRenderer, DecodesPNGPicturesAndRefusesOtherBytes) {
    SimPlatform sim;
    // The picture starts fully transparent. One opaque and one half-transparent pixel are added in
    // opposite corners, so alpha 0, 0x80 and 0xFF as well as the row and column order are covered.
    rt::BitmapData original(3, 2, true, 0);
    original.setPixel32(0, 0, 0xFFFF0000);
    original.setPixel32(2, 1, 0x800000FF);
    auto file = sim.files().tempDir() / "p.png";
    // writePNG returns an error text, and an empty one means success.
    ASSERT_EQ(rt::render::writePNG(original, file.string()), "");
    std::string png = *sim.files().readBytes(file);

    auto decoded = sim.renderer().decodeImage(png);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width(), 3);
    ASSERT_EQ(decoded->height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(decoded->getPixel32(x, y), original.getPixel32(x, y)) << x << "," << y;
    // Bytes of another format and a PNG cut in half both give null; a picture that is only partly
    // there is not handed out.
    EXPECT_EQ(sim.renderer().decodeImage("GIF89a"), nullptr);
    EXPECT_EQ(sim.renderer().decodeImage(png.substr(0, png.size() / 2)), nullptr);
}
