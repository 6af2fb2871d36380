/*
 * Drives TencentOpenExtension against a simulated platform and checks both directions of its
 * traffic. Outgoing requests are read back from the simulator's call log, while incoming reports
 * are injected with ctx->status and end up, through recorder callbacks, in the received list. A
 * request sets the adapter's current state and may store a callback under that name; a later
 * report is decoded by its own code but delivered to the callback of the current state. The
 * extension id has to be registered before an adapter is built, because an adapter built without
 * it has no context and makes no calls.
 */
#include <gtest/gtest.h>

#include "pelmo/config/GameConfig.h"
#include "pelmo/extensions/TencentOpenExtension.h"
#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"

using pelmo::TencentOpenExtension;

namespace {

constexpr const char16_t* kId = TencentOpenExtension::EXTENSION_ID;

class TencentOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three of the tests search the log for traced text, so tracing is switched on before the
        // adapter is created.
        pelmo::GameConfig::isTrace = true;
        // Registration comes before construction: an adapter created while the id is absent gets a
        // null contex and stays silent.
        sim.extensions().add(kId);
        adapter = std::make_unique<TencentOpenExtension>();
        ctx = sim.extensions().context(kId);
        // Drops whatever construction may have logged, so that calls() holds only what the test
        // itself causes.
        sim.extensions().clearCalls();
    }
    // Destroys the adapter while the other members still exist. Members are destroyed in reverse
    // order, so without this the received list would go before the adapter, whose stored recorder
    // callbacks write into it.
    void TearDown() override { adapter.reset(); }
    // Gives a table row a new adapter with no state and no stored callbacks. The context is
    // fetched again so that status reports go through the one registered now, and the log is
    // cleared last for the same reason as in SetUp. The received list is not touched, so a test
    // that reuses it must clear it itself.
    void remake() {
        adapter = std::make_unique<TencentOpenExtension>();
        ctx = sim.extensions().context(kId);
        sim.extensions().clearCalls();
    }

    std::vector<std::string> calls() { return sim.extensions().callLog(); }
    // A callback that records the JSON of each value it receives under a name.
    TencentOpenExtension::Callback recorder(std::string name) {
        // The name is captured by copy and outlives this call, but the fixture is captured by
        // pointer, so the callback may run only while the fixture exists.
        return [this, name](const rt::Value& v) {
            auto json = rt::stringifyUtf8(v);
            // An undefined value is spelled out as a word, which keeps it apart from every string:
            // a string value keeps its JSON quotes, as in: shot "p".
            received.push_back(name + " " + (v.isUndefined() ? "undefined" : json));
        };
    }

    // Declared first and therefore destroyed last, after the adapter and context that work with
    // it.
    rt::sim::SimPlatform sim;
    std::unique_ptr<TencentOpenExtension> adapter;
    std::shared_ptr<rt::sim::SimExtensionContext> ctx;
    std::vector<std::string> received;
};

}  // namespace

// Every row starts from a new adapter, so a call or state left by one operation cannot satisfy or
// spoil the next row.
TEST_F(TencentOpenTest, EveryOperationMakesItsOneCallAndSetsStateAsItsRowSays) {
    using A = TencentOpenExtension;
    struct Row {
        const char* name;
        // Receives the adapter and a callback that does nothing; rows for the case without a
        // callback ignore the second argument.
        std::function<void(A&, A::Callback)> op;
        std::string call;       // after "net.vantor.game.ane.TencentOpen "
        const char16_t* state;  // the state afterwards (nullptr: unchanged)
        // Compared only when state is set. The backBtn row without a callback shows why it is
        // separate: the state becomes clickBackBtn although nothing is stored under it.
        bool storesCallback;
    };
    // Optional arguments are dropped when they are 0 or empty: callFunction with param 0 sends
    // just ["x"], and vibrate(0) sends no number. initSDK is different and passes its empty
    // strings on, since its arguments are positional. autoLogin turns the text 1700000000 into a
    // number, which is why the expected call shows it without quotes.
    const Row rows[] = {
        {"callFunction without callback", [](A& a, A::Callback) { a.callFunction(u"getMobileType"); },
         R"(callCommon ["getMobileType"])", nullptr, false},
        {"callFunction with param 0", [](A& a, A::Callback c) { a.callFunction(u"x", c, 0); },
         R"(callCommon ["x"])", u"x", true},
        {"callFunction with param", [](A& a, A::Callback c) { a.callFunction(u"x", c, u"p"); },
         R"(callCommon ["x","p"])", u"x", true},
        {"callFunction with empty param", [](A& a, A::Callback) { a.callFunction(u"y", nullptr, u""); },
         R"(callCommon ["y"])", nullptr, false},
        {"vibrate 0", [](A& a, A::Callback) { a.vibrate(0); }, R"(callCommon ["vibrate"])", nullptr, false},
        {"vibrate 3", [](A& a, A::Callback) { a.vibrate(3); }, R"(callCommon ["vibrate",3])", nullptr, false},
        {"backBtn", [](A& a, A::Callback c) { a.backBtn(c, u"T", u"M"); },
         R"(callCommon ["clickBackBtn","T","M"])", u"clickBackBtn", true},
        {"backBtn without callback", [](A& a, A::Callback) { a.backBtn(nullptr, u"T", u"M"); },
         R"(callCommon ["clickBackBtn","T","M"])", u"clickBackBtn", false},
        {"screenshot", [](A& a, A::Callback c) { a.screenshot(c, 640, 960); },
         R"(callCommon ["screenshot",640,960])", u"screenshot", true},
        {"showTips empty", [](A& a, A::Callback) { a.showTips(u""); }, R"(callCommon ["showTips"])", nullptr,
         false},
        {"showTips", [](A& a, A::Callback) { a.showTips(u"hi"); }, R"(callCommon ["showTips","hi"])", nullptr,
         false},
        {"openAndStop", [](A& a, A::Callback) { EXPECT_EQ(a.openAndStop(7), u"OK"); }, R"(ShowCamera [7])",
         nullptr, false},
        {"ShowPopDialog", [](A& a, A::Callback) { a.ShowPopDialog(u"k"); }, R"(ShowPopDialog ["k"])", nullptr,
         false},
        {"callQQSdk without callback", [](A& a, A::Callback) { a.callQQSdk(u"q", nullptr, u"p"); },
         R"(callQQSdk ["q","p"])", nullptr, false},
        {"callQQSdk with callback", [](A& a, A::Callback c) { a.callQQSdk(u"q", c); }, R"(callQQSdk ["q"])",
         u"q", true},
        {"initSDK", [](A& a, A::Callback) { a.initSDK(u"1101", u"", u"wx9", u""); },
         R"(callQQSdk ["init","1101","","wx9",""])", nullptr, false},
        {"login", [](A& a, A::Callback c) { a.login(c); }, R"(callQQSdk ["login"])", u"login", true},
        {"logout", [](A& a, A::Callback) { a.logout(); }, R"(callQQSdk ["logout"])", u"logout", false},
        {"autoLogin", [](A& a, A::Callback c) { a.autoLogin(c, u"oid", u"tok", u"1700000000"); },
         R"(callQQSdk ["autoLogin","oid","tok",1700000000])", u"autoLogin", true},
        {"shareImage", [](A& a, A::Callback c) { a.shareImage(c, 1, u"t", u"i.png"); },
         R"(callQQSdk ["shareImage",1,"t","i.png"])", u"shareImage", true},
        {"shareImageText",
         [](A& a, A::Callback c) { a.shareImageText(c, 2, u"t", u"x", u"i.png", u"http://l"); },
         R"(callQQSdk ["shareImageText",2,"t","x","i.png","http://l"])", u"shareImageText", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        remake();
        r.op(*adapter, [](const rt::Value&) {});
        // Comparing the whole log, not searching it, also makes a second or stray call fail the
        // row.
        EXPECT_EQ(calls(), (std::vector<std::string>{"net.vantor.game.ane.TencentOpen " + r.call}));
        if (r.state) {
            EXPECT_EQ(adapter->currentState(), std::optional<rt::String>(r.state));
            EXPECT_EQ(adapter->hasCallback(r.state), r.storesCallback);
        } else {
            // The adapter is new, so an unchanged state means that there is still none at all.
            EXPECT_EQ(adapter->currentState(), std::nullopt);
        }
    }
}

// Pairs each report code with the value its level text should become, and checks what happens to
// the waiting callback.
TEST_F(TencentOpenTest, ReportsAreDecodedByTheirCode) {
    struct Row {
        const char16_t* request;  // the pending request's type
        const char16_t* code;
        const char16_t* level;
        const char* delivered;  // "" when nothing is delivered
    };
    // The Back-key level is true only for the exact text "true"; "TRUE" and empty text give false.
    // The ios_ codes carry text split at "--" into access_token, openid and expires_in, and a
    // missing part leaves its key out: "tok--oid" yields two keys, and empty text yields only an
    // empty access_token. There expires_in stays a string, while the JSON form keeps its number.
    // Share reports ignore their level and deliver undefined.
    const Row rows[] = {
        {u"clickBackBtn", u"clickBackBtn", u"true", "got true"},
        {u"clickBackBtn", u"clickBackBtn", u"false", "got false"},
        {u"clickBackBtn", u"clickBackBtn", u"", "got false"},
        {u"clickBackBtn", u"clickBackBtn", u"TRUE", "got false"},
        {u"screenshot", u"screenshot", u"/tmp/s.png", R"(got "/tmp/s.png")"},
        {u"login", u"login", uR"({"openid":"o","access_token":"a","expires_in":7776000,"pf":"p"})",
         R"(got {"openid":"o","access_token":"a","expires_in":7776000,"pf":"p"})"},
        {u"autoLogin", u"autoLogin", uR"({"openid":"o"})", R"(got {"openid":"o"})"},
        {u"login", u"ios_login", u"tok--oid--1700000000",
         R"(got {"access_token":"tok","openid":"oid","expires_in":"1700000000"})"},
        {u"autoLogin", u"ios_autoLogin", u"tok--oid", R"(got {"access_token":"tok","openid":"oid"})"},
        {u"login", u"ios_login", u"", R"(got {"access_token":""})"},
        {u"shareImage", u"shareImage", u"anything", "got undefined"},
        {u"shareImageText", u"shareImageText", u"", "got undefined"},
        {u"login", u"debug", u"tracing", ""},
        {u"login", u"somethingElse", u"x", ""},
        {u"login", u"login", u"{not json", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(rt::toUtf8(r.code) + " " + rt::toUtf8(r.level));
        remake();
        // The list belongs to the fixture and survives remake(), so values from the previous row
        // have to go.
        received.clear();
        // callQQSdk accepts any type name and stores the callback under it, so one call can
        // prepare every row, even those for device functions such as screenshot.
        adapter->callQQSdk(r.request, recorder("got"));
        ctx->status(r.code, r.level);
        // The code is kept in errorStr for every report, including unknown codes and levels that
        // fail to parse.
        EXPECT_EQ(adapter->errorStr, r.code);
        // Looks at the first character, which is the terminator when the row expects no delivery.
        if (*r.delivered) {
            EXPECT_EQ(received, (std::vector<std::string>{r.delivered}));
            EXPECT_FALSE(adapter->hasCallback(r.request));  // run once, then removed
        } else {
            EXPECT_TRUE(received.empty());
            // A report that delivers nothing must not use up the callback, or the real answer
            // arriving later would find nobody waiting.
            EXPECT_TRUE(adapter->hasCallback(r.request));
        }
    }
    EXPECT_TRUE(sim.logContains("JSON parse error"));  // the malformed level, traced
}

// The two names involved have separate jobs: the report's code selects the decoding, and the
// adapter's current state selects the callback.
TEST_F(TencentOpenTest, AReportGoesToTheLatestRequestWhateverItsCode) {
    // A second login replaces the first callback: only the second runs, once.
    adapter->login(recorder("first"));
    // Callbacks are stored by request name, so this one takes the place of the first under login.
    adapter->login(recorder("second"));
    ctx->status(u"login", uR"({"openid":"o"})");
    // The first report has already removed the entry, so this repeat finds no callback and adds
    // nothing to the list.
    ctx->status(u"login", uR"({"openid":"o"})");
    EXPECT_EQ(received, (std::vector<std::string>{R"(second {"openid":"o"})"}));

    // After backBtn, a late login report reaches the Back-key callback with the login object.
    received.clear();
    adapter->login(recorder("login"));
    adapter->backBtn(recorder("back"), u"T", u"M");
    // The state is clickBackBtn by now, yet the level is still decoded as a login object and not
    // as true or false.
    ctx->status(u"login", uR"({"openid":"late"})");
    EXPECT_EQ(received, (std::vector<std::string>{R"(back {"openid":"late"})"}));
    EXPECT_TRUE(adapter->hasCallback(u"login"));  // the login's own callback waits on

    // A state without a stored callback: only errorStr changes.
    received.clear();
    adapter->logout();
    // The state is logout, which has no callback. The login callback left from the step above is
    // still stored, but it is not reached because the lookup uses the current state.
    ctx->status(u"clickBackBtn", u"true");
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(adapter->errorStr, u"clickBackBtn");

    // Device functions without a callback leave the state alone.
    adapter->screenshot(recorder("shot"), 1, 1);
    adapter->vibrate(1);
    adapter->showTips(u"t");
    adapter->callFunction(u"other");
    // The three calls before this one passed no callback and left the state at screenshot, so the
    // report still finds its recorder.
    ctx->status(u"screenshot", u"p");
    EXPECT_EQ(received, (std::vector<std::string>{R"(shot "p")"}));
}

// Covers callbacks that throw and callbacks that issue a new request while they run.
TEST_F(TencentOpenTest, AnErrorInACallbackIsTracedAndKeepsItsEntry) {
    int runs = 0;
    adapter->login([&](const rt::Value&) {
        ++runs;
        throw rt::Error("callback broke");
    });
    // The error must not leave status(): it is logged, and the entry stays because removal happens
    // only after a run that completes. The second report below therefore runs the same callback
    // again and brings the count to 2.
    ctx->status(u"login", u"{}");
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(sim.logContains("callback broke"));
    EXPECT_TRUE(adapter->hasCallback(u"login"));
    ctx->status(u"login", u"{}");
    EXPECT_EQ(runs, 2);

    // A callback that asks again keeps its new callback.
    adapter->login([&](const rt::Value&) { adapter->login(recorder("again")); });
    // During this delivery the running callback stores a new one under the same name. Removing the
    // finished entry must not take the new one with it, so login still has a callback afterwards,
    // and the next report goes to "again".
    ctx->status(u"login", u"{}");
    EXPECT_TRUE(adapter->hasCallback(u"login"));
    ctx->status(u"login", u"{}");
    EXPECT_EQ(received, (std::vector<std::string>{"again {}"}));
}

// Every public operation has to be harmless on a device where the extension is not available.
TEST_F(TencentOpenTest, WithoutTheExtensionNothingIsCalledAndNothingFires) {
    // Removed before the second adapter is built, since that adapter's constructor is where the
    // absence has to be noticed. The fixture's own adapter was built earlier and is not the one
    // under test.
    sim.extensions().remove(kId);
    TencentOpenExtension missing;
    EXPECT_EQ(missing.contex, nullptr);
    missing.backBtn(recorder("back"), u"T", u"M");
    missing.screenshot(recorder("shot"), 1, 1);
    missing.login(recorder("login"));
    missing.autoLogin(recorder("auto"), u"o", u"t", 1);
    missing.logout();
    missing.vibrate(2);
    missing.showTips(u"x");
    missing.initSDK(u"1");
    missing.callFunction(u"f", recorder("f"));
    missing.callQQSdk(u"q", recorder("q"));
    missing.shareImage(recorder("s"), 1, u"t", u"i");
    missing.shareImageText(recorder("s"), 1, u"t", u"x", u"i", u"l");
    missing.ShowPopDialog(u"k");
    // The text is compared exactly as the adapter returns it; with the extension present the same
    // call returns "OK".
    EXPECT_EQ(missing.openAndStop(1), u"worong");
    EXPECT_TRUE(calls().empty());
    // No state is recorded even though most of the requests above passed a callback, so nothing is
    // left waiting for a report that cannot come.
    EXPECT_EQ(missing.currentState(), std::nullopt);
    sim.app().invoke({rt::Value(u"tencent123://x")});
    EXPECT_TRUE(calls().empty());
}

// Forwarding needs an iOS manufacturer and a first launch argument that is a string starting with
// lower-case "tencent".
TEST_F(TencentOpenTest, OnlyAnIosLaunchAddressBeginningWithTencentIsForwarded) {
    struct Row {
        const char16_t* manufacturer;
        rt::List arguments;
        bool forwarded;
    };
    // Each rejected row breaks one condition: the prefix is not at the start, its case differs,
    // the first argument is a number although the second would match, the list is empty, or the
    // device is not iOS.
    const Row rows[] = {
        {u"Apple iOS", {rt::Value(u"tencent1101://auth?x=1")}, true},
        {u"Apple iOS", {rt::Value(u"wx://tencent")}, false},
        {u"Apple iOS", {rt::Value(u"Tencent1101://")}, false},
        {u"Apple iOS", {rt::Value(3), rt::Value(u"tencent1://")}, false},
        {u"Apple iOS", {}, false},
        {u"Android Linux", {rt::Value(u"tencent1101://auth")}, false},
    };
    for (const auto& r : rows) {
        // The adapter is not rebuilt between rows, so the manufacturer has to be consulted when
        // the launch arrives and not just once at construction.
        sim.device().setManufacturer(r.manufacturer);
        sim.extensions().clearCalls();
        sim.app().invoke(r.arguments);
        if (r.forwarded) {
            EXPECT_EQ(calls(),
                      (std::vector<std::string>{
                          R"(net.vantor.game.ane.TencentOpen handleOpenURL ["tencent1101://auth?x=1"])"}));
        } else {
            EXPECT_TRUE(calls().empty())
                << rt::stringifyUtf8(rt::Value(std::make_shared<rt::List>(r.arguments)));
        }
    }
}

// Secrets must reach the callbacks intact but must not appear in the log, whatever form the report
// takes.
TEST_F(TencentOpenTest, TraceLinesShowTheCodeAndARedactedLevel) {
    // A distinctive text used as every secret, so that a single search over the log lines finds
    // any leak.
    const char* canary = "CANARY-9f3e2a";
    adapter->login(recorder("login"));
    ctx->status(u"login", rt::fromUtf8(std::string(R"({"openid":"o1","access_token":")") + canary +
                                       R"(","pay_token":")" + canary + R"(","pf":"desktop"})"));
    // The first delivery removed the callback, so a new request is needed before the second report
    // can be received.
    adapter->login(recorder("login"));
    // This form has no key names to search for; the token is recognised by its place before the
    // first "--", and the openid after it stays readable.
    ctx->status(u"ios_login", rt::fromUtf8(std::string(canary) + "--o2--123"));
    ctx->status(u"debug", rt::fromUtf8(std::string("openKey=") + canary + "&x=1"));
    // The JSON stops inside the token, so this exercises the parse-error trace, which must mask
    // the secret as well.
    ctx->status(u"login", rt::fromUtf8(std::string(R"({"access_token":")") + canary));  // malformed
    // Four reports were sent, but the debug one and the malformed one deliver nothing.
    ASSERT_EQ(received.size(), 2u);  // the secrets reach the callbacks
    for (const auto& line : sim.logLines()) EXPECT_EQ(line.find(canary), std::string::npos) << line;
    EXPECT_TRUE(
        sim.logContains(R"(login {"openid":"o1","access_token":"***","pay_token":"***","pf":"desktop"})"));
    EXPECT_TRUE(sim.logContains("ios_login ***--o2--123"));
    EXPECT_TRUE(sim.logContains("debug openKey=***&x=1"));
}
