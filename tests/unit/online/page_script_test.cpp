// Named calls into the hosting page, the mouse-wheel source and the action queue, on the simulated
// device's scripted page: what each call sends, what it makes of the answer, the functions the page calls
// back, and a page that refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pelmo/config/GameConfig.h"
#include "pelmo/system/JavaScripeDispatcher.h"
#include "pelmo/system/JavaScript.h"
#include "pelmo/system/JavaScriptAction.h"
#include "pelmo/system/URLManage.h"
#include "platform/sim/sim_platform.h"
#include "runtime/display/mouse_event.h"

using namespace pelmo;

namespace {

// Gives each test its own simulated device with the scripted page switched on before the test body
// runs. Tests set the page's answers through answer() or directly on sim.page(), then read the
// call log and lastArgs.
class PageScriptFixture : public ::testing::Test {
protected:
    void SetUp() override { sim.enablePageScript(); }
    // JavaScripeDispatcher::instance outlives the fixture, so a listener left on it would still
    // run in later tests, with references to locals of a test that has ended.
    void TearDown() override {
        for (const auto& l : wheelListeners)
            JavaScripeDispatcher::instance.removeEventListener(rt::MouseEvent::MOUSE_WHEEL, l);
    }
    // The page answers every call with the handler's result and records the arguments of the last call.
    void answer(std::function<rt::Value(const rt::String&, const rt::List&)> fn) {
        // The arguments are copied into lastArgs before fn runs, so they are recorded even when fn
        // throws. The lambda holds this and its own copy of fn, because it runs long after
        // answer() has returned.
        sim.page().setHandler([this, fn](const rt::String& f, const rt::List& args) {
            lastArgs = args;
            return fn(f, args);
        });
    }
    rt::sim::SimPlatform sim;
    // Overwritten by each call that reaches a handler set through answer(); a handler set directly
    // on the page leaves it untouched.
    rt::List lastArgs;
    // A test that listens for the wheel must put its listener here, as TearDown removes just the
    // ones in this list.
    std::vector<rt::Listener> wheelListeners;
};

using Page = PageScriptFixture;

}  // namespace

// Without a page the named calls fall back to a neutral result: undefined, empty text or 0. The
// one-way calls are dropped without an error, so callers need no check of their own. The three
// operations at the end throw instead.
TEST(JavaScript, WithoutAHostingPage) {
    rt::sim::SimPlatform sim;
    EXPECT_FALSE(JavaScript::isHaveWebJS());
    EXPECT_EQ(JavaScript::getURL(), u"");
    EXPECT_EQ(JavaScript::getDomain(), u"");
    EXPECT_EQ(JavaScript::getTime(), 0u);
    EXPECT_TRUE(JavaScript::callFunByName(u"f", 1).isUndefined());
    JavaScript::addFavorite(u"http://g.test/", u"Brimsy");
    JavaScript::reloadRes(u"a.swf", [](const rt::List&) { return rt::Value(); });
    JavaScript::addCallBackFun(u"f", [](const rt::List&) { return rt::Value(); });
    EXPECT_TRUE(sim.page().calls.empty());
    EXPECT_FALSE(sim.page().hasCallback(u"f"));
    // The operations over the page interface itself report the missing page to their caller.
    EXPECT_THROW(JavaScript::init(), rt::Error);
    EXPECT_THROW(JavaScript::getpageEncoding(), rt::Error);
    EXPECT_THROW(JavaScript::getBrowserType(), rt::Error);
    // The host is empty here, so nothing stands between the second and third slash.
    EXPECT_EQ(URLManage::getRegisterURL(), u"http:///?type=Register");
}

// Runs each wrapper alone against a cleared call log and compares the exact text the page
// received. A new wrapper needs one more row; one that makes more than a single call needs its own
// block, like the registration address below.
TEST_F(Page, EachCallSendsItsPageFunctionAndArguments) {
    // Only a script that mentions host gets an answer. The registration address needs it, and the
    // other calls work with undefined.
    sim.page().setHandler([&](const rt::String& f, const rt::List&) -> rt::Value {
        return f.find(u"host") != rt::String::npos ? rt::Value(u"g.test:81") : rt::Value();
    });
    struct Case {
        const char* what;
        std::function<void()> run;
        // A call without a value still sends one absent argument, which the log writes as [null].
        // A row with [] would therefore not match.
        std::string sent;  // what the page was asked: "function [json arguments]"
    } cases[] = {
        {"inviteBack",
         [] {
             // The whole list travels as one argument, hence the double brackets in the expected
             // text.
             JavaScript::inviteBack(rt::Value::list({1, u"b"}));
         },
         "inviteBack [[1,\"b\"]]"},
        {"writeLog", [] { JavaScript::writeLog(u"line"); }, "writeLog [\"line\"]"},
        {"showAlert", [] { JavaScript::showAlert(u"hi"); }, "alert [\"hi\"]"},
        {"activateIn", [] { JavaScript::activateIn(); }, "stopRunTimer [null]"},
        {"activateOut", [] { JavaScript::activateOut(); }, "startRunTimer [null]"},
        {"setTime", [] { JavaScript::setTime(4294967295u); }, "setTime [4294967295]"},
        {"refurbish", [] { JavaScript::refurbish(); }, "function reload(){location.reload();} [null]"},
        {"reload", [] { JavaScript::reload(); }, "reload [null]"},
        {"openHomePage", [] { JavaScript::openHomePage(u"42"); }, "toFriendHome [\"42\"]"},
        {"invateFriend", [] { JavaScript::invateFriend(); }, "inviteFriend [null]"},
        {"fullScreen", [] { JavaScript::fullScreen(); }, "fullScreen [null]"},
        {"shareWeiBo", [] { JavaScript::shareWeiBo(3, u"p.png", u"w", [] { FAIL() << "not an outcome"; }); },
         "shareWeiBo [{\"type\":3,\"pic\":\"p.png\",\"words\":\"w\"}]"},
        {"savePhoto", [] { JavaScript::savePhoto(u"t", u"d", u"i.png"); },
         "savePhoto [{\"title\":\"t\",\"desc\":\"d\",\"img\":\"i.png\"}]"},
        {"shareToPy on platform 2",
         [] {
             // The platform is a static setting that stays after the row, so each of these rows
             // sets it just before the call. Platform 2 gives the target qzone, and platform 1 an
             // empty one.
             GameConfig::platform = 2;
             JavaScript::shareToPy(1, {u"a", 2});
         },
         "shareToPy [{\"type\":1,\"to\":\"qzone\",\"other\":[\"a\",2]}]"},
        {"shareToPy on platform 1",
         [] {
             // The next row sets no platform itself and relies on this 1 to get its empty target.
             // Moving the rows would change what it sends.
             GameConfig::platform = 1;
             JavaScript::shareToPy(1, {u"a", 2});
         },
         "shareToPy [{\"type\":1,\"to\":\"\",\"other\":[\"a\",2]}]"},
        {"shareToPy without further arguments", [] { JavaScript::shareToPy(0); },
         "shareToPy [{\"type\":0,\"to\":\"\",\"other\":[]}]"},
    };
    for (const auto& c : cases) {
        sim.page().calls.clear();
        c.run();
        // Stops here if the count is wrong, since the next line reads the first entry.
        ASSERT_EQ(sim.page().calls.size(), 1u) << c.what;
        EXPECT_EQ(sim.page().calls[0], c.sent) << c.what;
    }
    // The registration address: the domain is read first, then the page is sent there.
    sim.page().calls.clear();
    // Two calls in a fixed order: the answer to the first, g.test:81, is built into the address
    // that the second one opens.
    JavaScript::loadRegisterURL();
    ASSERT_EQ(sim.page().calls.size(), 2u);
    EXPECT_EQ(sim.page().calls[0], "function(){return window.location.host;} [null]");
    EXPECT_EQ(sim.page().calls[1],
              "function(){document.location.href='http://g.test:81/?type=Register';} [null]");
}

// addFavorite builds script text around two strings it is given, so a quote, backslash or line
// break in them has to be escaped, or it would end the literal early and break the script.
TEST_F(Page, AFavouriteWithQuotesIsAWellFormedScriptCarryingTheWholeTitle) {
    answer([](const rt::String&, const rt::List&) { return rt::Value(); });
    JavaScript::addFavorite(u"http://g.test/?a='1'", u"Tom's \\ \"game\"\nnext");
    const std::string script =
        "function(){if(document.all){window.external.addFavorite('http://g.test/?a=\\'1\\'',"
        "'Tom\\'s \\\\ \\\"game\\\"\\nnext');}else if(window.sidebar){window.sidebar.addPanel("
        "'Tom\\'s \\\\ \\\"game\\\"\\nnext','http://g.test/?a=\\'1\\'','');}}";
    ASSERT_EQ(sim.page().calls.size(), 1u);
    EXPECT_EQ(sim.page().calls[0], script + " [null]");  // run with no argument
    EXPECT_TRUE(sim.logContains(script));
}

// Feeds different kinds of answer through the same three readers. The handler refers to the outer
// reply, so each row sets it before it calls.
TEST_F(Page, AnswersReadBack) {
    rt::Value reply;
    answer([&](const rt::String&, const rt::List&) { return reply; });
    struct TimeCase {
        rt::Value reply;
        // The answer is converted to a 32-bit unsigned number and wraps around: -1 becomes
        // 4294967295, and 4294967299 less 4294967296 leaves 3. Text that is no number, NaN, null
        // and undefined all give 0, the same as no page at all.
        std::uint32_t time;
    } times[] = {
        {5, 5u},           {u"12", 12u},  {-1, 4294967295u}, {4294967299.0, 3u},
        {rt::Value(), 0u}, {nullptr, 0u}, {u"soon", 0u},     {std::numeric_limits<double>::quiet_NaN(), 0u}};
    for (const auto& c : times) {
        reply = c.reply;
        EXPECT_EQ(JavaScript::getTime(), c.time) << c.reply.toUtf8();
    }
    EXPECT_EQ(sim.page().calls.back(), "function(){return getTime();} [null]");

    struct TextCase {
        rt::Value reply;
        // Null and undefined both read as the text null, while an empty answer stays empty. A
        // caller can thus tell a page that gave no answer from a missing page, for which getURL
        // returns empty text.
        const char16_t* text;
    } texts[] = {{u"http://g.test/?type=Register", u"http://g.test/?type=Register"},
                 {rt::Value(), u"null"},
                 {nullptr, u"null"},
                 {u"", u""},
                 {7, u"7"}};
    for (const auto& c : texts) {
        reply = c.reply;
        EXPECT_EQ(JavaScript::getURL(), c.text) << c.reply.toUtf8();
        EXPECT_EQ(JavaScript::getDomain(), c.text) << c.reply.toUtf8();
    }

    struct Presence {
        rt::Value reply;
        // What counts is that some answer came, not whether it is true: false, 0 and empty text
        // all mean a page is there. Just null and undefined mean it is not.
        bool present;
    } presence[] = {{true, true}, {false, true},    {0, true},
                    {u"", true},  {nullptr, false}, {rt::Value(), false}};
    for (const auto& c : presence) {
        reply = c.reply;
        EXPECT_EQ(JavaScript::isHaveWebJS(), c.present) << c.reply.toUtf8();
        // The presence check is a real call of stopRunTimer, the same page function that
        // activateIn uses, so asking the question also has that function's effect in the page.
        EXPECT_EQ(sim.page().calls.back(), "stopRunTimer [null]");
    }
}

// Both operations send an expression to the page's eval. The handler uses the expression text as a
// key into props, which plays the part of the page's document and navigator.
TEST_F(Page, PageEncodingAndBrowserTypeEvaluateInThePage) {
    rt::Record props;
    answer([&](const rt::String& f, const rt::List& args) -> rt::Value {
        EXPECT_EQ(f, u"eval");
        return props.get(args.at(0).toString());
    });
    struct Case {
        rt::Value charset, characterSet;
        // document.charset wins when it has text, so utf-8 beats gbk. If it is empty, null or
        // undefined, characterSet is used, and if that is empty too the result is NONE. The name
        // is put in upper case: Big5 becomes BIG5.
        const char16_t* encoding;
    } cases[] = {{u"utf-8", u"gbk", u"UTF-8"},
                 {rt::Value(), u"gb2312", u"GB2312"},
                 {u"", u"Big5", u"BIG5"},
                 {nullptr, rt::Value(), u"NONE"},
                 {rt::Value(), u"", u"NONE"}};
    for (const auto& c : cases) {
        props = rt::Record{{u"document.charset", c.charset}, {u"document.characterSet", c.characterSet}};
        EXPECT_EQ(JavaScript::getpageEncoding(), c.encoding) << c.charset.toUtf8();
    }
    // Unlike the encoding, the browser text comes back with its case unchanged.
    props = rt::Record{{u"navigator.userAgent", u"Mozilla/5.0 (X11)"}};
    EXPECT_EQ(JavaScript::getBrowserType(), u"Mozilla/5.0 (X11)");
    // Empty, undefined and null all end in the same NONE, so callers have one value to test for.
    for (rt::Value ua : {rt::Value(u""), rt::Value(), rt::Value(nullptr)}) {
        props = rt::Record{{u"navigator.userAgent", ua}};
        EXPECT_EQ(JavaScript::getBrowserType(), u"NONE") << ua.toUtf8();
    }
}

// A falsy value is replaced by undefined before it is sent, so the page cannot tell 0, false or
// empty text from no value. The truth rule is the script language's own: the text 0, an empty
// record and an empty list are truthy and go through.
TEST_F(Page, CallFunByNamePassesOnlyATruthyValue) {
    answer([](const rt::String&, const rt::List&) { return rt::Value(u"done"); });
    struct Case {
        rt::Value value;
        bool passed;
    } cases[] = {{0, false},
                 {false, false},
                 {u"", false},
                 {nullptr, false},
                 {rt::Value(), false},
                 {std::numeric_limits<double>::quiet_NaN(), false},
                 {1, true},
                 {-0.5, true},
                 {u"0", true},
                 {true, true},
                 {rt::Value::record(), true},
                 {rt::Value::list(), true}};
    for (const auto& c : cases) {
        EXPECT_EQ(JavaScript::callFunByName(u"pageFun", c.value).toString(), u"done");
        ASSERT_EQ(lastArgs.size(), 1u);  // always exactly one argument
        if (c.passed) {
            // The text alone would not tell the number 1 from the text 1, so the type is compared
            // as well.
            EXPECT_EQ(lastArgs[0].type(), c.value.type()) << c.value.toUtf8();
            EXPECT_EQ(lastArgs[0].identity(), c.value.identity());
            EXPECT_EQ(lastArgs[0].toString(), c.value.toString());
        } else {
            EXPECT_TRUE(lastArgs[0].isUndefined()) << c.value.toUtf8();
        }
    }
    // Leaving the value out is the same as passing undefined: the page still gets one argument.
    JavaScript::callFunByName(u"pageFun");
    EXPECT_TRUE(lastArgs.at(0).isUndefined());
}

TEST_F(Page, FunctionsThePageCallsBack) {
    answer([](const rt::String&, const rt::List&) { return rt::Value(); });
    std::vector<int> deltas;
    // Stored in the fixture for TearDown to remove, because the lambda refers to deltas, which is
    // gone once this body ends.
    wheelListeners.push_back(JavaScripeDispatcher::instance.on(
        rt::MouseEvent::MOUSE_WHEEL,
        [&](rt::Event& e) { deltas.push_back(static_cast<rt::MouseEvent&>(e).delta); }));
    // Registers the function mouseWheel with the page. It has to come before the page's calls
    // below, which look the function up by that name.
    JavaScript::init();
    EXPECT_TRUE(sim.page().calls.empty());  // a registration, not a call
    for (rt::Value d : {rt::Value(3), rt::Value(-2), rt::Value(u"7"), rt::Value(2.9)})
        EXPECT_TRUE(sim.page().invokeCallback(u"mouseWheel", {d}).isUndefined());
    // Each value from the page is turned into a whole number on the way to the event: the text 7
    // becomes 7, and 2.9 is cut to 2, not rounded to 3.
    EXPECT_EQ(deltas, (std::vector<int>{3, -2, 7, 2}));
    // Calling the dispatcher directly raises the same event, without the page taking part.
    JavaScripeDispatcher::instance.setMouseWheel(-120);
    EXPECT_EQ(deltas.back(), -120);

    // What the function returns goes back to the page: two arguments times 10 give 20.
    JavaScript::addCallBackFun(u"onPay", [](const rt::List& args) { return rt::Value(args.size() * 10.0); });
    EXPECT_EQ(sim.page().invokeCallback(u"onPay", {1, 2}).toNumber(), 20);

    // reloadRes: the completion is registered under the page function's own name, then the page is asked;
    // the next call's completion replaces it.
    std::vector<std::string> reported;
    for (const char16_t* url : {u"a.res", u"b.res"}) {
        sim.page().calls.clear();
        // url is captured by value so that each completion reports the address it was made for.
        // That is how the check after the loop can tell which of the two is still registered.
        JavaScript::reloadRes(url, [&reported, url](const rt::List& args) {
            reported.push_back(rt::toUtf8(url) + " " + args.at(0).toUtf8());
            return rt::Value();
        });
        ASSERT_EQ(sim.page().calls.size(), 1u);
        EXPECT_EQ(sim.page().calls[0], "reloadRes [\"" + rt::toUtf8(url) + "\"]");
    }
    // One call from the page brings one report, from b.res. The completion for a.res is lost, so a
    // second reload started before the first has finished silences the first.
    sim.page().invokeCallback(u"reloadRes", {u"ok"});
    EXPECT_EQ(reported, (std::vector<std::string>{"b.res ok"}));
}

// Here a page exists but throws on every call and turns down every registration. The named calls
// absorb this and give their fallback results, while the direct ones pass the error on, just as
// they do without a page.
TEST_F(Page, ARefusingPageLeavesTheApplicationRunning) {
    answer([](const rt::String& f, const rt::List&) -> rt::Value {
        throw rt::Error("Error #2060: Security sandbox violation: " + rt::toUtf8(f), "SecurityError");
    });
    // Calls and registrations are refused separately, and with different texts, so the log check
    // below can only be met by a failed registration.
    sim.page().refuseCallbacks("Error #2060: registration refused");
    EXPECT_NO_THROW({
        JavaScript::writeLog(u"x");
        JavaScript::shareToPy(1, {u"a"});
        JavaScript::addFavorite(u"http://g.test/", u"t");
        JavaScript::loadRegisterURL();
        JavaScript::reloadRes(u"a.res", [](const rt::List&) { return rt::Value(); });
        JavaScript::addCallBackFun(u"f", [](const rt::List&) { return rt::Value(); });
        JavaScript::onEnterFrameStart();
    });
    // The probe call throws, and that counts as no page.
    EXPECT_FALSE(JavaScript::isHaveWebJS());
    EXPECT_EQ(JavaScript::getTime(), 0u);
    // A refused call reads like an undefined answer, so the text is null here and not empty as it
    // is without a page.
    EXPECT_EQ(JavaScript::getURL(), u"null");
    EXPECT_EQ(JavaScript::getDomain(), u"null");
    EXPECT_TRUE(JavaScript::callFunByName(u"f", 1).isUndefined());
    EXPECT_FALSE(URLManage::isRegister());
    // The host is the text null, which is put into the address as if it were a real host.
    EXPECT_EQ(URLManage::getRegisterURL(), u"http://null/?type=Register");
    EXPECT_TRUE(sim.logContains("SecurityError: Error #2060: registration refused"));
    EXPECT_FALSE(sim.page().hasCallback(u"f"));
    // The direct operations report the refusal to their caller.
    EXPECT_THROW(JavaScript::init(), rt::Error);
    EXPECT_THROW(JavaScript::getpageEncoding(), rt::Error);
    EXPECT_THROW(JavaScript::getBrowserType(), rt::Error);
    // Still running: timers fire, nothing quit.
    bool fired = false;
    sim.clock().setTimeout(10, [&] { fired = true; });
    // The simulated clock moves only when told to, so the timer set for 10 ms fires within this
    // call.
    sim.clock().advance(10);
    EXPECT_TRUE(fired);
    EXPECT_FALSE(sim.app().quit());
}

TEST(JavaScriptAction, TheQueue) {
    rt::sim::SimPlatform sim;
    // The queue is a static object shared by the whole process. The test leaves it empty at its
    // end, so no lambda that refers to its locals stays behind.
    JavaScriptAction& q = JavaScriptAction::e;
    std::vector<std::string> ran;
    auto a = JavaScriptAction::action([&] { ran.push_back("a"); });
    auto b = JavaScriptAction::action([&] { ran.push_back("b"); });
    q.addFunction(a);
    // Adding an action that is already queued changes nothing, as the length of 3 traced below
    // confirms.
    q.addFunction(a);
    q.addFunction(nullptr);  // an absent entry is skipped
    q.addFunction(b);
    JavaScript::onEnterFrameStart();
    q.start();
    // The pair appears twice because there were two runs, one from onEnterFrameStart and one from
    // start, and not because a was added twice.
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "a", "b"}));
    q.traceLength();
    // The traced length counts the absent entry too: a, nothing and b make 3.
    EXPECT_TRUE(sim.logContains("剩余数组长度：3"));

    q.removeFunction(a);
    q.removeFunction(a);  // no longer there
    ran.clear();
    q.start();
    EXPECT_EQ(ran, (std::vector<std::string>{"b"}));

    // An action that stops the queue: the queue is empty afterwards, the rest of this run still runs.
    auto stopper = JavaScriptAction::action([&] {
        ran.push_back("stop");
        JavaScript::onEnterFrameStop();
    });
    // Empties what is left from the steps above, so the next run holds just the three actions
    // added here, in that order.
    q.stop();
    q.addFunction(a);
    q.addFunction(stopper);
    q.addFunction(b);
    ran.clear();
    q.start();
    // The stop empties the queue in the middle of the run, yet b still gets its turn. An action
    // that stops the queue therefore cannot count on the later ones being skipped this time, only
    // on later runs.
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "stop", "b"}));
    EXPECT_EQ(q.length(), 0u);
    ran.clear();
    q.start();
    EXPECT_TRUE(ran.empty());
    q.traceLength();
    EXPECT_TRUE(sim.logContains("剩余数组长度：0"));
}
