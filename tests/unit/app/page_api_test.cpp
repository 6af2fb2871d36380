// The page API's host side on the simulated device: the test plays the page side of the channel (what
// page/Pelmo.js sends) and reads what the host sends it.
#include <gtest/gtest.h>

#include "pelmo/bridge/PageApi.h"
#include "tests/unit/app/app_fixture.h"

using namespace pelmo;
using app_test::Device;
using app_test::Shell;

namespace {

const Device kDesktop{u"Linux 6.1.0", u"Pelmo", true, nullptr,
                      true};  // with the QQ extension: the exit dialog

struct Page {
    explicit Page(Shell& s) : s(s) {}
    // A message of the page side; its reply, "" when none came.
    std::string send(const std::string& json) {
        auto r = s.page()->sendFromPage(rt::fromUtf8(json));
        return r ? rt::toUtf8(*r) : "";
    }
    std::string call(const std::string& name, const std::string& args) {
        return send(R"({"call":")" + name + R"(","args":)" + args + "}");
    }
    // What the host sent the page side since the last look.
    std::vector<std::string> notices() {
        std::vector<std::string> out;
        const auto& all = s.page()->sentToPage();
        for (; seen < all.size(); ++seen) out.push_back(rt::toUtf8(all[seen]));
        return out;
    }
    bool exitDialogAsked() const {
        for (const auto& c : s.sim.extensions().callLog())
            if (c.find("clickBackBtn") != std::string::npos) return true;
        return false;
    }
    Shell& s;
    std::size_t seen = 0;
};

// The start record's notice with this stored record, and with what the bridge's page got.
bool isReadyNotice(const std::string& notice, const std::string& shareObject, Shell& s) {
    auto init = s.pageCallsOf("initData").back();  // initData [RECORD]
    return notice.rfind(R"({"event":"ready","detail":{)", 0) == 0 &&
           notice.find(R"("shareObject":)" + shareObject + ",") != std::string::npos &&
           notice.substr(26, notice.size() - 27) == init.substr(10, init.size() - 11);
}

}  // namespace

TEST(PageApi, CallsAnswerTheirOwnMessageAndAWrongOneIsRefusedWhileTheGameGoesOn) {
    Shell s(kDesktop);
    Page page(s);
    EXPECT_NE(rt::toUtf8(s.page()->pageChannelScript()).find("win.Pelmo = api"), std::string::npos);
    EXPECT_EQ(page.send(R"({"hello":1})"), "{}");
    EXPECT_EQ(page.send(R"({"start":1})"), "{}");
    auto told = page.notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(isReadyNotice(told[0], "{}", s)) << told[0];
    EXPECT_EQ(s.pageCallsOf("initData").size(), 1u);  // the bridge's page function too

    struct Case {
        std::string name, args, reply;
    };
    const Case cases[] = {
        {"asSetValue", R"([{"key":"name","value":"Zoë 小明 🎮"}])", "{}"},
        {"asIsConnectNet", "[]", R"({"ok":true})"},
        {"asNotify", R"(["soon"])",
         R"({"error":{"name":"TypeError","message":"asNotify: the argument must be a list of {content, time} records, got a text"}})"},
        {"asSetValue", "[]",
         R"({"error":{"name":"ArgumentError","message":"asSetValue: expected 1 argument, got 0"}})"},
        {"asTrace", R"(["after the refusals"])", "{}"},
        // The handshake's functions and the host's answer callbacks are not the page's to call.
        {"___getFilePaths", "[]",
         R"({"error":{"name":"ReferenceError","message":"___getFilePaths is not a host function"}})"},
        {"[CorlithMethod]initData", "[]",
         R"({"error":{"name":"ReferenceError","message":"[CorlithMethod]initData is not a host function"}})"},
        {"asNothing", "[]",
         R"({"error":{"name":"ReferenceError","message":"asNothing is not a host function"}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(page.call(c.name, c.args), c.reply) << c.name << " " << c.args;
    EXPECT_EQ(page.send(R"({"call":7,"args":[]})"),
              R"({"error":{"name":"TypeError","message":"the name of a host function must be a text"}})");
    EXPECT_EQ(page.send("[1]"),
              R"({"error":{"name":"TypeError","message":"not a message of the page API"}})");

    EXPECT_EQ(LocalStoreManager::getValue(u"jsObject").get(u"name").asString(), u"Zoë 小明 🎮");
    s.sim.clock().advance(3000);
    EXPECT_TRUE(s.p->webView->visible());
    EXPECT_TRUE(s.page()->visible());
    auto log = s.logSince(0);
    EXPECT_NE(
        std::find(log.begin(), log.end(),
                  "host function failed: TypeError: asNotify: the argument must be a list of {content, time} "
                  "records, got a text"),
        log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "after the refusals"), log.end());
}

TEST(PageApi, EachPageLoadHasOneReadySignalWhicheverWayItComesFirst) {
    Shell s(kDesktop);
    Page page(s);
    // A page that uses the API starts at once; the bridge's handshake of the same load comes later and
    // adds nothing.
    page.send(R"({"hello":1})");
    page.send(R"({"start":1})");
    s.call(u"___onDomReady", "[null]");
    s.call(u"___onDeviceReady");
    EXPECT_EQ(s.pageCallsOf("initData").size(), 1u);
    EXPECT_EQ(page.notices().size(), 1u);
    page.call("asSetValue", R"([{"key":"level","value":3}])");

    // Loaded again; this time the bridge's handshake comes first, and the page asks afterwards: it is told
    // the record again, and the host starts nothing twice.
    page.send(R"({"hello":1})");
    s.call(u"___onDomReady", "[null]");
    s.call(u"___onDeviceReady");
    page.send(R"({"start":1})");
    EXPECT_EQ(s.pageCallsOf("initData").size(), 2u);
    auto told = page.notices();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], told[1]);
    EXPECT_TRUE(isReadyNotice(told[0], R"({"level":3})", s)) << told[0];

    // A page without the API (it never says hello) has the bridge's handshake alone, as before.
    s.call(u"___onDomReady", "[null]");
    s.call(u"___onDeviceReady");
    EXPECT_EQ(s.pageCallsOf("initData").size(), 3u);
}

TEST(PageApi, NoticesFollowTheApplication) {
    Shell s(kDesktop);
    Page page(s);
    page.send(R"({"hello":1})");
    page.send(R"({"start":1})");
    page.notices();
    s.sim.app().deactivate();
    s.sim.app().activate();
    // The same change, told by the device and by the application: the page hears of it once.
    s.sim.device().setNetworkInterfaces({app_test::wifi(false)});
    s.sim.device().setNetworkInterfaces({app_test::wifi(true)});
    EXPECT_EQ(page.notices(),
              (std::vector<std::string>{R"({"event":"deactivate"})", R"({"event":"activate"})",
                                        R"({"event":"network","detail":false})",
                                        R"({"event":"network","detail":true})"}));
}

TEST(PageApi, BackAsksAPageThatListensBeforeTheExitDialog) {
    struct Case {
        const char* story;
        bool listens;
        bool channel;               // the page shown now carries the page API
        const char* answer;         // the page's answer to the notice, nullptr: none
        double waitMs;              // time that passes after the answer (or after the press)
        bool dialogBefore, dialog;  // the exit dialog at once / after the wait
    };
    const Case cases[] = {
        {"no listener: the dialog at once", false, true, nullptr, 0, true, true},
        {"prevented: no dialog", true, true, R"({"back":1,"prevented":true})", 1000, false, false},
        {"not prevented: the dialog", true, true, R"({"back":1,"prevented":false})", 0, false, true},
        {"no answer: the dialog after the wait", true, true, nullptr, PageApi::BACK_WAIT_MS, false, true},
        {"no answer yet: still waiting", true, true, nullptr, PageApi::BACK_WAIT_MS - 1, false, false},
        {"a page without the API: the dialog on the next turn", true, false, nullptr, 0, false, true},
        {"an answer to another question counts for nothing", true, true, R"({"back":2,"prevented":true})",
         PageApi::BACK_WAIT_MS, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        Shell s(kDesktop);
        Page page(s);
        page.send(R"({"hello":1})");
        page.send(R"({"start":1})");
        if (c.listens) page.send(R"({"listen":"back","on":true})");
        s.page()->setPageHasChannel(c.channel);
        page.notices();
        EXPECT_FALSE(s.sim.app().back());  // never a quit of its own
        EXPECT_EQ(page.exitDialogAsked(), c.dialogBefore);
        if (c.listens && c.channel) {
            EXPECT_EQ(page.notices(), (std::vector<std::string>{R"({"event":"back","id":1})"}));
        }
        if (c.answer) {
            EXPECT_EQ(page.send(c.answer), "{}");
        }
        s.sim.clock().advance(c.waitMs);
        EXPECT_EQ(page.exitDialogAsked(), c.dialog);
        EXPECT_FALSE(s.sim.app().exitAsked().has_value());
    }
}

TEST(PageApi, ALaterBackIsAskedAgainAndAPageThatStopsListeningIsNotAsked) {
    Shell s(kDesktop);
    Page page(s);
    page.send(R"({"hello":1})");
    page.send(R"({"listen":"back","on":true})");
    s.sim.app().back();
    s.sim.app().back();  // pressed again while the page decides: the same question
    page.send(R"({"back":1,"prevented":true})");
    s.sim.app().back();
    EXPECT_EQ(page.notices(),
              (std::vector<std::string>{R"({"event":"back","id":1})", R"({"event":"back","id":2})"}));
    page.send(R"({"back":2,"prevented":true})");
    EXPECT_FALSE(page.exitDialogAsked());
    page.send(R"({"listen":"back","on":false})");
    s.sim.app().back();
    EXPECT_TRUE(page.exitDialogAsked());
    EXPECT_TRUE(page.notices().empty());
}
