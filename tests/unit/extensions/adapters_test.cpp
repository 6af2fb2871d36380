// The common device extension's adapters against the recording extensions: the calls they make, the
// callbacks the answers reach, and what a malformed or foreign answer does (nothing).
#include <optional>

#include "pelmo/extensions/CommonExtension.h"
#include "pelmo/extensions/Notification.h"
#include "pelmo/phoneUtil/LocalNotifyManage.h"
#include "tests/unit/store/store_fixture.h"

using pelmo::CommonExtension;
using pelmo::LocalNotifyManage;
using pelmo::Notification;
using namespace store_test;

namespace {

// Calls the device adapters on a simulated platform that logs extension calls, then plays the
// device by sending status notices back. Logged calls are compared as text: the extension id, the
// function, and the arguments as JSON. The adapters come from getInstance() and keep callbacks and
// state, so the managers are reset before and after each test. Tests that need another device or
// no extension arrange that before they first ask for the adapter.
class Adapters : public ::testing::Test {
protected:
    void SetUp() override {
        resetManagers();
        // Only the mobile type question gets a real answer; other calls return undefined. The "OK"
        // expected from showCamera is therefore not this handler's answer.
        sim.extensions().add(CommonExtension::EXTENSION_ID,
                             [this](const rt::String& fn, const rt::List& args) {
                                 if (fn == u"callCommon" && !args.empty() && args[0].isString() &&
                                     args[0].asString() == u"getMobileType")
                                     return mobileType;
                                 return rt::Value();
                             });
    }
    void TearDown() override { resetManagers(); }
    std::vector<std::string> calls() { return sim.extensions().callLog(); }
    // The callbacks run inside this call, so a test can check what they saw on the very next line.
    void answer(const char16_t* code, const char16_t* level) {
        sim.extensions().context(CommonExtension::EXTENSION_ID)->status(code, level);
    }

    rt::sim::SimPlatform sim;
    // The device answers with text, while the mobileType row expects the JSON number 3 without
    // quotes, so the adapter has to convert it.
    rt::Value mobileType = rt::Value(u"3");
};

TEST_F(Adapters, CommonExtensionCallsAsItsInterfaceSays) {
    struct Case {
        const char* what;
        std::function<rt::Value(CommonExtension&)> op;
        const char* call;  // "" for none
        // Rows whose operation returns nothing hand back an empty value, which is compared as this
        // word.
        const char* result = "undefined";
    };
    const Case cases[] = {
        {"vibrate(3)",
         [](auto& c) {
             c.vibrate(3);
             return rt::Value();
         },
         R"(net.ane.Common callCommon ["vibrate",3])"},
        {"vibrate(0) sends no duration",
         [](auto& c) {
             c.vibrate(0);
             return rt::Value();
         },
         R"(net.ane.Common callCommon ["vibrate"])"},
        {"showTips",
         [](auto& c) {
             c.showTips(u"hi");
             return rt::Value();
         },
         R"(net.ane.Common callCommon ["showTips","hi"])"},
        {"showTips of empty text sends no text",
         [](auto& c) {
             c.showTips(u"");
             return rt::Value();
         },
         R"(net.ane.Common callCommon ["showTips"])"},
        {"backBtn",
         [](auto& c) {
             // The callback stays in the adapter; only the title and message travel. The function
             // name sent, clickBackBtn, is also the code under which the answer comes back.
             c.backBtn([](bool) {}, u"Brimsy", u"确定退出吗？");
             return rt::Value();
         },
         R"(net.ane.Common callCommon ["clickBackBtn","Brimsy","确定退出吗？"])"},
        {"screenshot",
         [](auto& c) {
             c.screenshot([](const rt::String&) {}, 64, 96);
             return rt::Value();
         },
         R"(net.ane.Common callCommon ["screenshot",64,96])"},
        {"callFunction with a param",
         [](auto& c) {
             // The list travels as one argument, so the log shows it nested as [1] and not spread
             // over the call.
             c.callFunction(u"x", nullptr, rt::Value::list({1}));
             return rt::Value();
         },
         R"(net.ane.Common callCommon ["x",[1]])"},
        {"mobileType", [](auto& c) { return rt::Value(c.mobileType()); },
         R"(net.ane.Common callCommon ["getMobileType"])", "3"},
        {"showCamera", [](auto& c) { return rt::Value(c.showCamera(2)); }, R"(net.ane.Common ShowCamera [2])",
         "\"OK\""},
        {"showPopDialog",
         [](auto& c) {
             c.showPopDialog(u"k");
             return rt::Value();
         },
         R"(net.ane.Common ShowPopDialog ["k"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows share one adapter and one log. Clearing it first leaves just this row's call, and
        // comparing with a list of one entry also catches extra calls.
        sim.extensions().clearCalls();
        rt::Value result = c.op(*CommonExtension::getInstance());
        EXPECT_EQ(calls(), std::vector<std::string>{c.call});
        EXPECT_EQ(result.isUndefined() ? "undefined" : json(result), c.result);
    }
}

TEST_F(Adapters, WithoutTheExtensionEveryOperationDoesNothing) {
    // The reset in SetUp dropped the previous adapter, so the getInstance() below builds one that
    // finds no extension.
    sim.extensions().remove(CommonExtension::EXTENSION_ID);
    auto* c = CommonExtension::getInstance();
    bool called = false;
    c->vibrate(1);
    c->showTips(u"x");
    c->backBtn([&](bool) { called = true; }, u"t", u"m");
    c->screenshot([&](const rt::String&) { called = true; }, 1, 1);
    c->callFunction(
        u"x", [&](const rt::Value&) { called = true; }, 1);
    c->showPopDialog(u"k");
    EXPECT_EQ(c->mobileType(), 0);
    // The spelling is the adapter's own return value and is compared letter by letter.
    EXPECT_EQ(c->showCamera(1), u"worong");
    EXPECT_TRUE(calls().empty());
    // Without the extension the callbacks are not called at all, not even with false.
    EXPECT_FALSE(called);
}

TEST_F(Adapters, AnswersReachTheCallbackOfTheCurrentStateOnce) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char16_t*, const char16_t*>> notices;
        std::vector<std::string> expected;  // what the callbacks saw, in order
        // Holds the code of the last notice, whether or not it was acted on: the screenshot answer
        // that reaches no callback still leaves "screenshot" here.
        const char* errorStr;
    };
    // Every case: backBtn (first), backBtn (second) and then, for some, a screenshot request; the log
    // names each callback and its value.
    const Case cases[] = {
        {"yes goes to the second backBtn", {{u"clickBackBtn", u"true"}}, {"second true"}, "clickBackBtn"},
        {"no", {{u"clickBackBtn", u"false"}}, {"second false"}, "clickBackBtn"},
        {"once only",
         {{u"clickBackBtn", u"true"}, {u"clickBackBtn", u"false"}},
         {"second true"},
         "clickBackBtn"},
        {"a level that is no answer is ignored; the real one still arrives",
         {{u"clickBackBtn", u"{\"x\":1}"}, {u"clickBackBtn", u"TRUE"}, {u"clickBackBtn", u"true"}},
         {"second true"},
         "clickBackBtn"},
        {"debug and unknown codes do nothing",
         {{u"debug", u"true"}, {u"whatever", u"true"}, {u"", u""}},
         {},
         ""},
        {"a screenshot answer never reaches a backBtn callback",
         {{u"screenshot", u"/tmp/x.png"}},
         {},
         "screenshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A callback still waiting from the previous row, or its errorStr, would otherwise show up
        // in this one.
        resetManagers();
        auto* ext = CommonExtension::getInstance();
        std::vector<std::string> seen;
        ext->backBtn([&](bool v) { seen.push_back(std::string("first ") + (v ? "true" : "false")); }, u"t",
                     u"m");
        // There is room for one waiting callback, so the second request replaces the first, and
        // "first" appears in no expected log.
        ext->backBtn([&](bool v) { seen.push_back(std::string("second ") + (v ? "true" : "false")); }, u"t",
                     u"m");
        // An answer must be exactly "true" or "false". In the row with the JSON text and "TRUE",
        // neither uses up the callback, so the later "true" still reaches it; once it has been
        // called, a further answer finds nothing waiting.
        for (auto [code, level] : c.notices) answer(code, level);
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(rt::toUtf8(ext->errorStr), c.errorStr);
    }
}

TEST_F(Adapters, TheCurrentStateDecidesWhichAnswerIsAwaited) {
    auto* ext = CommonExtension::getInstance();
    std::vector<std::string> seen;
    ext->backBtn([&](bool v) { seen.push_back(v ? "back true" : "back false"); }, u"t", u"m");
    // Both kinds of request share one state. The later request replaces the wait for clickBackBtn
    // together with its callback, so "back true" is not seen at any point.
    ext->screenshot([&](const rt::String& s) { seen.push_back("shot " + rt::toUtf8(s)); }, 1, 1);
    answer(u"clickBackBtn", u"true");  // the adapter waits for the screenshot now: dropped, logged
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(sim.logContains("answer to clickBackBtn while waiting for screenshot"));
    answer(u"screenshot", u"/tmp/a.png");
    EXPECT_EQ(seen, std::vector<std::string>{"shot /tmp/a.png"});
    ext->vibrate(1);  // no callback: the state stays
    // A new request with a callback moves the state again, so the adapter returns to waiting for
    // clickBackBtn after the screenshot has been answered.
    ext->backBtn([&](bool v) { seen.push_back(v ? "back2 true" : "back2 false"); }, u"t", u"m");
    answer(u"clickBackBtn", u"false");
    EXPECT_EQ(seen, (std::vector<std::string>{"shot /tmp/a.png", "back2 false"}));
}

TEST_F(Adapters, AnErrorInACallbackIsLoggedAndGoesNoFurther) {
    auto* ext = CommonExtension::getInstance();
    ext->backBtn([](bool) { throw rt::Error("boom"); }, u"t", u"m");
    // The error is caught where the notice is handled, so it does not reach the code that delivers
    // the notice. The log keeps both the error text and the notice with its code and level.
    EXPECT_NO_THROW(answer(u"clickBackBtn", u"true"));
    EXPECT_TRUE(sim.logContains("boom")) << ::testing::PrintToString(sim.logLines());
    EXPECT_TRUE(sim.logContains("net.ane.Common status: clickBackBtn true"));
}

// ---- notifications ----

TEST_F(Adapters, AnAndroidRequestOfThreeEntriesGivesFourCallsInOrder) {
    // The choice between the extension and the device's own library follows this text, so it is
    // set before the manager is first asked for.
    sim.device().setOS(u"Linux 4.4 Android");
    auto* m = LocalNotifyManage::getInstance();
    m->clearAllNotify();
    m->addNotify(u"Brimsy", u"a", 60);
    // The number is passed on as given: 1.25 keeps its fraction, and 60 is written without one.
    m->addNotify(u"Brimsy", u"b", 1.25);
    m->addNotify(u"Brimsy", u"c", 3600);
    EXPECT_EQ(
        calls(),
        (std::vector<std::string>{
            R"(net.ane.Common callNotify ["clearNotifications"])",
            R"(net.ane.Common callNotify ["addNotification","Brimsy","a",60,"openvantorgamepelmo://","drawable.notify_ico_pelmo"])",
            R"(net.ane.Common callNotify ["addNotification","Brimsy","b",1.25,"openvantorgamepelmo://","drawable.notify_ico_pelmo"])",
            R"(net.ane.Common callNotify ["addNotification","Brimsy","c",3600,"openvantorgamepelmo://","drawable.notify_ico_pelmo"])",
        }));
    // The two routes exclude each other: a request sent through the extension must not also reach
    // the device's library.
    EXPECT_TRUE(sim.localNotifications()->calls().empty());
}

TEST_F(Adapters, ElsewhereTheDevicesLibraryIsUsed) {
    sim.device().setOS(u"iPhone OS 17.2 iPhone14,2");
    auto* m = LocalNotifyManage::getInstance();
    m->clearAllNotify();
    m->addNotify(u"Brimsy", u"a", 0.5);
    // The common extension is still registered here, so the empty log shows that the device text
    // decides, not whether the extension is present.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(sim.localNotifications()->calls(), (std::vector<std::string>{"clear", "add Brimsy|a|0.5"}));
}

TEST_F(Adapters, WithoutTheAndroidExtensionNotificationsDoNothing) {
    sim.device().setOS(u"Linux 4.4 Android");
    sim.extensions().remove(CommonExtension::EXTENSION_ID);
    auto* m = LocalNotifyManage::getInstance();
    m->clearAllNotify();
    m->addNotify(u"Brimsy", u"a", 1);
    EXPECT_TRUE(calls().empty());
    // An Android device without the extension does not fall back to the device's library; the
    // request is dropped.
    EXPECT_TRUE(sim.localNotifications()->calls().empty());
}

TEST_F(Adapters, NotificationNoticesNeverCallTheStoredCallbacks) {
    Notification n;
    int called = 0;
    n.clearNotifications([&](const rt::Value&) { ++called; });
    n.cancelNotification([&](const rt::Value&) { ++called; });
    // The codes include those of both requests made above, so a matching answer would have its
    // chance to reach a callback.
    for (auto code : {u"clearNotifications", u"cancelNotification", u"addNotification", u"x"})
        answer(code, u"true");
    EXPECT_EQ(called, 0);
    // Proves that the notices did arrive, so the count of 0 does not come from missing delivery.
    EXPECT_EQ(n.errorStr, u"x");
    // A parameter of 0 is left out of the call, while the text "p" is sent.
    n.callFunction(u"t", nullptr, 0);
    n.callFunction(u"t", nullptr, u"p");
    // The log is copied once because calls() returns a new vector each time, and both iterators
    // below must belong to the same one. Only the last two entries matter, since the clear and
    // cancel requests come before them.
    auto log = calls();
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{R"(net.ane.Common callNotify ["t"])",
                                        R"(net.ane.Common callNotify ["t","p"])"}));
}

TEST_F(Adapters, IsSupportedIsDecidedOnceOnTheFirstRead) {
    sim.extensions().remove(CommonExtension::EXTENSION_ID);
    // Built while the extension is absent, yet it later reports true, so construction does not
    // settle the answer.
    Notification n;
    sim.extensions().add(CommonExtension::EXTENSION_ID);
    EXPECT_TRUE(n.isSupported()) << "made on the first read";
    sim.extensions().remove(CommonExtension::EXTENSION_ID);
    // The first answer stays although the extension is gone again. Each object remembers its own:
    // n keeps true, while m, first read in its absence, keeps false.
    EXPECT_TRUE(n.isSupported());
    Notification m;
    EXPECT_FALSE(m.isSupported());
    sim.extensions().add(CommonExtension::EXTENSION_ID);
    EXPECT_FALSE(m.isSupported()) << "remembered";
}

}  // namespace
