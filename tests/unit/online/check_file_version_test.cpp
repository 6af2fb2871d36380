// The remote version check: version codes, the decision table, the settings the document carries, the
// retry message for failed, stalled, oversized and malformed replies, and the store page with the quit.
#include <gtest/gtest.h>

#include "pelmo/phoneUtil/CheckFileVersion.h"
#include "pelmo/settings/Branding.h"
#include "tests/unit/online/online_fixture.h"

using namespace pelmo;
using namespace pelmo::test;

namespace {

// The boxes' texts are compared whole, after conversion to UTF-8, so a changed character in the
// shell's wording has to be changed here too. OwnTexts, further down, puts a package's own wording
// in their place.
constexpr const char* kForced = "游戏已升级，请下载最新版本";
constexpr const char* kSuggested = "游戏已升级，建议下载最新版本";
constexpr const char* kRetry = "服务器请求数据失败！请重新进入游戏！";

// Adds to the online fixture a way to run one check and to see what came of it: the start went on,
// a box came up, or a request is still open.
class Check : public Online {
protected:
    // Counts calls of the continuation. Zero means the check is holding the start back, and a
    // second call for one check would show as 2. A test that loops over cases has to clear it
    // itself if it compares with 1 each time.
    int continued = 0;
    // Starts a check and lets the simulated clock run what is already due, so a reply prepared
    // with respondBody has been handled on return. With no reply prepared the request stays open,
    // and the test ends it by its id.
    void check() {
        CheckFileVersion::instance.checkVersion([this] { ++continued; });
        sim.clock().runPending();
    }
    // The simulated service keeps its list of requests for the whole test, and
    // CheckFileVersion::reset() does not shorten it. Tests that loop therefore compare with a
    // count taken before.
    std::size_t requests() { return sim.http().requests().size(); }
};

}  // namespace

// The code is first * 10000 + second * 100 + third, so 10.20.30 gives 102030. Pieces are not held
// below 100: 1.0.100 and 1.1.0 both give 10100. A missing or unreadable piece counts as 0 and a
// fourth is ignored. The largest piece is 10^12, which keeps the sum within 64 bits: three
// oversized pieces give 10^16 + 10^14 + 10^12.
TEST(VersionCode, ThreePiecesEachWorthAHundredTimesTheNext) {
    struct Case {
        const char16_t* text;
        std::int64_t code;
    } cases[] = {
        {u"1.0.5", 10005},
        {u"1.2", 10200},
        {u"1.2.3.4", 10203},
        {u"", 0},
        {u"1.x.3", 10003},
        {u"1.0.100", 10100},
        {u"1.1.0", 10100},
        {u"2", 20000},
        {u"10.20.30", 102030},
        // Pieces too big for the code count as the largest piece, in either direction.
        {u"199999999999999999999.0.0", 10000000000000000},
        {u"1e300.1e300.1e300", 10101000000000000},
        {u"-1e30.0.0", -10000000000000000},
        {u"1000000000000.0.0", 10000000000000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckFileVersion::versionCode(c.text), c.code) << rt::toUtf8(c.text);
}

// One row of the decision table: the installed version, then the three version attributes of the
// document, then the expected outcome.
struct Decision {
    const char16_t* installed;
    const char* low;
    // The newest version. Being below it leads to a suggestion at most; being below the lowest one
    // is what forces the upgrade.
    const char* number;
    // Read as a number and cut to a whole one: "1.7" still asks for the suggestion, "2" and "0" do
    // not. It has no say in a forced upgrade.
    const char* msgnew;
    enum Outcome { Continue, Suggest, Force } outcome;
};

// Each row runs as a test with a fixture of its own, so the counter and the request list start
// empty and can be compared with plain numbers.
class Decide : public Check, public ::testing::WithParamInterface<Decision> {};

TEST_P(Decide, InstalledAgainstLowestAndNewest) {
    const Decision d = GetParam();
    // The installed version and the reply must both be in place before check(), which makes the
    // decision before it returns.
    sim.app().setVersion(d.installed);
    sim.http().respondBody(kConfigUrl, doc(d.low, d.number, d.msgnew));
    check();
    ASSERT_EQ(requests(), 1u);
    EXPECT_EQ(sim.http().requests()[0].request.method, u"GET");
    // The boxes are told apart by text and by button: the suggestion must offer Cancel, the forced
    // one OK. In both cases the continuation must not have run, since the player has yet to
    // answer.
    switch (d.outcome) {
        case Decision::Continue:
            EXPECT_EQ(continued, 1);
            EXPECT_TRUE(boxes().empty());
            break;
        case Decision::Suggest:
            EXPECT_EQ(continued, 0);
            EXPECT_EQ(topText(), kSuggested);
            EXPECT_TRUE(topBox()->cancelBtn()->visible());
            break;
        case Decision::Force:
            EXPECT_EQ(continued, 0);
            EXPECT_EQ(topText(), kForced);
            EXPECT_TRUE(topBox()->okBtn()->visible());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Decide,
                         ::testing::Values(Decision{u"1.0.5", "1.0.5", "1.0.6", "1", Decision::Suggest},
                                           Decision{u"1.0.5", "1.0.5", "1.0.6", "0", Decision::Continue},
                                           Decision{u"1.0.5", "1.0.5", "1.0.5", "1", Decision::Continue},
                                           Decision{u"1.0.4", "1.0.5", "1.0.6", "1", Decision::Force},
                                           Decision{u"1.0.4", "1.0.5", "1.0.6", "0", Decision::Force},
                                           Decision{u"1.0.9", "", "", "1", Decision::Continue},
                                           Decision{u"1.0.99", "1.0.0", "1.0.100", "1", Decision::Suggest},
                                           Decision{u"1.0.99", "1.1", "1.1.0", "1", Decision::Force},
                                           Decision{u"1.0.5", "199999999999999999999.0.0", "1e300", "0",
                                                    Decision::Force},
                                           Decision{u"1.0.5", "1.0.0", "2.0.0", "2", Decision::Continue},
                                           Decision{u"1.0.5", "1.0.0", "2.0.0", "1.7", Decision::Suggest},
                                           Decision{u"3.0.0", "2.0.0", "2.5.0", "1", Decision::Continue}));

// A blank reply is not a failure: it continues like a document without a version element. Text
// that is not XML is treated differently and brings the retry message.
TEST_F(Check, ADocumentWithoutVersionOrAnEmptyReplyContinuesAtOnce) {
    for (const char16_t* body : {u"<config><bulletin stat=\"1\" url=\"u\"/></config>", u"", u"  \n"}) {
        // A loaded document is kept for later checks, so without the reset the second and third
        // bodies would not be fetched.
        CheckFileVersion::reset();
        continued = 0;
        sim.http().respondBody(kConfigUrl, body);
        check();
        EXPECT_EQ(continued, 1) << rt::toUtf8(body);
        EXPECT_TRUE(boxes().empty());
    }
}

// The three elements sit at different depths, so a search among the root's direct children would
// miss two of them.
TEST_F(Check, TheDocumentsSettingsAreAppliedFromAnyDepth) {
    // Stored beforehand so that the erase order has something to remove; an empty store would pass
    // without any erasing.
    LocalStoreManager::saveValue(u"kept", u"v");
    sim.http().respondBody(
        kConfigUrl,
        u"<a><b><version isClearLocalData=\"true\" number=\"1.0.0\"/></b>"
        u"<bulletin stat=\"1\" url=\"https://b.test/news\"/>"
        u"<c><request qunUrl=\"https://qun.test\" appUrl=\"https://app.test/get\"/></c></a>");
    check();
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(GameConfig::bulletin, u"https://b.test/news");
    EXPECT_EQ(GameConfig::infoURL, u"https://qun.test");
    EXPECT_EQ(CheckFileVersion::instance.appUrl(), u"https://app.test/get");
    EXPECT_TRUE(LocalStoreManager::isClean());
    // Either form of "no value" is accepted, since the test is about the value being gone.
    EXPECT_TRUE(LocalStoreManager::getValue(u"kept").isUndefined() ||
                LocalStoreManager::getValue(u"kept").isNull());
}

// A stat of 0 empties the bulletin address that was set before, it does not keep it. The erase
// order is compared exactly, so "TRUE" in capitals erases nothing.
TEST_F(Check, BulletinOffOrEraseOrderNotExactlyTrueLeaveThingsAlone) {
    GameConfig::bulletin = u"old";
    sim.http().respondBody(kConfigUrl,
                           u"<r><version isClearLocalData=\"TRUE\"/><bulletin stat=\"0\" url=\"x\"/></r>");
    check();
    EXPECT_EQ(GameConfig::bulletin, u"");
    EXPECT_EQ(GameConfig::infoURL, u"");  // no request element
    EXPECT_EQ(CheckFileVersion::instance.appUrl(), u"");
    EXPECT_FALSE(LocalStoreManager::isClean());
}

// The stat is compared as a number, which is why " 1.0 " with its blanks switches the bulletin on,
// while -1, 2 and unreadable text leave it off.
TEST_F(Check, TheBulletinIsOnOnlyForAStatOfOne) {
    struct Case {
        const char* stat;
        const char16_t* bulletin;
    } cases[] = {{"1", u"u"}, {" 1.0 ", u"u"}, {"2", u""}, {"-1", u""}, {"on", u""}, {"", u""}};
    for (const auto& c : cases) {
        CheckFileVersion::reset();
        // Set again for each case, so that an empty address afterwards is the work of this check
        // and not left from the previous one.
        GameConfig::bulletin = u"old";
        sim.http().respondBody(
            kConfigUrl, rt::fromUtf8(std::string("<r><bulletin stat=\"") + c.stat + "\" url=\"u\"/></r>"));
        check();
        EXPECT_EQ(GameConfig::bulletin, c.bulletin) << "stat=\"" << c.stat << "\"";
    }
}

// The second check fetches nothing but applies the kept document again, overwriting the value
// changed in between. Both calls reach the continuation.
TEST_F(Check, TheDocumentIsLoadedOnceAndReappliedOnEveryCall) {
    sim.http().respondBody(kConfigUrl, u"<r><bulletin stat=\"1\" url=\"n\"/></r>");
    check();
    GameConfig::bulletin = u"changed";
    check();
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(continued, 2);
    EXPECT_EQ(GameConfig::bulletin, u"n");
}

TEST_F(Check, WithoutAConfigurationServerTheCheckIsSkippedWithALogLine) {
    // Empty settings replace those the fixture installed, which takes the configuration address
    // away.
    Settings::install(Settings{});
    check();
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(requests(), 0u);
    bool logged = false;
    for (const auto& l : sim.logLines()) logged |= l.find("remoteConfigUrl is empty") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Seven kinds of failure in a row within a single check. Each must end in the same state, one
// retry box and no open attempt, and only the click on OK may start the next request.
TEST_F(Check, EveryFailedAttemptShowsTheRetryMessageAndTheNextOneStartsOnOk) {
    struct Failure {
        const char* what;
        // Ends the open attempt in its own way, given the request's id. The stall ignores the id
        // and just lets time run out.
        std::function<void(rt::sim::SimPlatform&, rt::HttpId)> fail;
    } failures[] = {
        {"io error", [](rt::sim::SimPlatform& s, rt::HttpId id) { s.http().ioError(id); }},
        {"security error", [](rt::sim::SimPlatform& s, rt::HttpId id) { s.http().securityError(id); }},
        {"stall", [](rt::sim::SimPlatform& s, rt::HttpId) { s.clock().advance(CheckFileVersion::kStallMs); }},
        {"html",
         [](rt::sim::SimPlatform& s, rt::HttpId id) {
             // The meta element is never closed, so a login page sent in place of the document
             // fails as XML.
             s.http().complete(id, u"<html><head><meta charset=utf-8></head><body>login");
         }},
        {"text without an element",
         [](rt::sim::SimPlatform& s, rt::HttpId id) {
             s.http().complete(id, u"Service temporarily unavailable");
         }},
        {"truncated",
         [](rt::sim::SimPlatform& s, rt::HttpId id) { s.http().complete(id, u"<config><version low"); }},
        {"oversized",
         [](rt::sim::SimPlatform& s, rt::HttpId id) {
             // The filler alone reaches the limit and the two tags add 7 bytes, so it is the size
             // that breaks the rule, the XML being well-formed.
             s.http().complete(id, u"<r>" + rt::String(CheckFileVersion::kMaxReplyBytes, u'x') + u"</r>");
         }},
    };
    // No reply is prepared, so the first attempt is still open when the loop begins.
    check();
    // Counts the attempts that have ended, and is also the index of the open one. Each pass starts
    // with n + 1 requests, the last of them open.
    std::size_t n = 0;
    for (const auto& f : failures) {
        ASSERT_EQ(requests(), n + 1) << f.what;
        f.fail(sim, sim.http().requests()[n].id);
        ++n;
        EXPECT_EQ(topText(), kRetry) << f.what;
        EXPECT_EQ(boxes().size(), 1u) << f.what;
        EXPECT_EQ(requests(), n) << f.what << ": no new attempt before OK";
        sim.clock().advance(CheckFileVersion::kStallMs * 2);  // a box waiting for the player starts nothing
        EXPECT_EQ(requests(), n) << f.what;
        // Starts the next attempt. The assertion at the top of the next pass, or the one after the
        // loop for the last row, confirms the new request.
        click(*topBox()->okBtn());
        EXPECT_TRUE(boxes().empty()) << f.what;
    }
    EXPECT_EQ(continued, 0);
    // The last attempt succeeds and the start goes on.
    ASSERT_EQ(requests(), n + 1);
    EXPECT_EQ(sim.http().requests()[n].request.url, kConfigUrl);
    sim.http().complete(sim.http().requests()[n].id, doc("1.0.0", "1.0.0", "1"));
    EXPECT_EQ(continued, 1);
    // A stalled attempt was cancelled, so its late answer changes nothing.
    EXPECT_EQ(sim.http().requests()[2].state, rt::sim::SimHttp::Request::State::Cancelled);
    bool parseLogged = false;
    for (const auto& l : sim.logLines()) parseLogged |= l.find("not well-formed XML") != std::string::npos;
    EXPECT_TRUE(parseLogged);
    // The size limit is the HTTP service's, set on every attempt.
    for (const auto& r : sim.http().requests())
        EXPECT_EQ(r.request.maxBodyBytes, CheckFileVersion::kMaxReplyBytes);
    EXPECT_TRUE(sim.logContains("the body is larger than 1048576 bytes: the transfer is cancelled"));
}

// Only a server is asked: any other address is a failed load, and no request is made.
TEST_F(Check, AnAddressThatIsNotHttpOrHttpsFailsWithoutARequest) {
    struct Case {
        const char16_t* url;
        bool fetched;
    };
    // The scheme is matched without regard to case, for the refused addresses and the accepted
    // ones alike. An address without a scheme is refused, not completed.
    const Case cases[] = {
        {u"file:///etc/hostname", false},     {u"FILE:/etc/hostname", false},
        {u"ftp://config.test/c.xml", false},  {u"config.test/c.xml", false},
        {u"HTTPS://config.test/c.xml", true}, {u"http://config.test/c.xml", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rt::toUtf8(c.url));
        CheckFileVersion::reset();
        const std::size_t before = requests();
        // Starts from the installed settings so that only the address changes and the store pages
        // and other values stay.
        Settings s = Settings::current();
        s.remoteConfigUrl = c.url;
        Settings::install(s);
        check();
        EXPECT_EQ(requests() - before, c.fetched ? 1u : 0u);
        // An accepted address has no reply prepared, so its request just stays open and there is
        // no box to click.
        if (c.fetched) continue;
        ASSERT_EQ(topText(), kRetry);
        click(*topBox()->okBtn());
        ASSERT_EQ(topText(), kRetry) << "OK tries again, and fails again";
        click(*topBox()->okBtn());
        // Neither the first try nor the two retries may reach the HTTP service.
        EXPECT_EQ(requests(), before);
        EXPECT_EQ(continued, 0);
        EXPECT_TRUE(
            sim.logContains("CheckFileVersion: loading the configuration failed: remoteConfigUrl is not "
                            "an http or https address: " +
                            rt::toUtf8(c.url)));
    }
}

TEST_F(Check, TwoFailuresThenASuccessShowTheMessageTwiceThenDecide) {
    // Prepared replies are used up in order, one for each request: two errors, then the document.
    sim.http().respondIOError(kConfigUrl);
    sim.http().respondIOError(kConfigUrl);
    sim.http().respondBody(kConfigUrl, doc("1.0.0", "1.0.0", "0"));
    check();
    int shown = 0;
    // Ends when a click brings no new box, which happens once the third reply has been read and
    // the check continues.
    while (topBox()) {
        EXPECT_EQ(topText(), kRetry);
        ++shown;
        click(*topBox()->okBtn());
        // The click only starts the request; its prepared reply arrives when the pending work
        // runs. Without this the loop could end before the second message appears.
        sim.clock().runPending();
    }
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(requests(), 3u);
    EXPECT_EQ(continued, 1);
}

// A device, the store page it must be sent to, and which of the two boxes leads there.
struct StoreCase {
    const char16_t* os;
    const char* store;
    bool forced;
};

class Store : public Check, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(Store, TheStorePageOpensAndTheApplicationQuitsASecondLater) {
    const StoreCase c = GetParam();
    sim.device().setOS(c.os);
    sim.app().setVersion(u"1.0.5");
    // With 1.0.5 installed, a lowest version of 1.0.6 forces the upgrade (10005 < 10006). A lowest
    // of 1.0.0 with a newest of 1.0.6 and msgnew 1 only suggests it.
    sim.http().respondBody(kConfigUrl, c.forced ? doc("1.0.6", "1.0.6", "0") : doc("1.0.0", "1.0.6", "1"));
    check();
    ASSERT_TRUE(topBox());
    // The forced box is answered with OK, the suggestion with its own confirming button.
    click(c.forced ? *topBox()->okBtn() : *topBox()->sureBtn());
    ASSERT_EQ(sim.openedURLs().size(), 1u);
    EXPECT_EQ(rt::toUtf8(sim.openedURLs()[0].url), c.store);
    bool logged = false;
    for (const auto& l : sim.logLines())
        logged |= l.find(std::string("openWebPage: ") + c.store) != std::string::npos;
    EXPECT_TRUE(logged);
    // The two advances stand on either side of the delay: one millisecond short the application
    // must still be running, and at the full delay it has quit with code 0.
    sim.clock().advance(CheckFileVersion::kQuitDelayMs - 1);
    EXPECT_FALSE(sim.app().exitCode());
    sim.clock().advance(1);
    EXPECT_EQ(sim.app().exitCode(), 0);
    EXPECT_EQ(continued, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, Store,
    ::testing::Values(StoreCase{u"Linux 5.10 Android", "https://store.test/android/detail?appid=1", true},
                      StoreCase{u"iPhone OS 17.2", "https://store.test/ios/id1?l=zh", true},
                      StoreCase{u"Linux 5.10 Android", "https://store.test/android/detail?appid=1", false}));

// Cancel is the one answer to the suggestion that lets the game start, and it must leave no quit
// behind.
TEST_F(Check, CancelOnTheSuggestionContinues) {
    sim.app().setVersion(u"1.0.5");
    sim.http().respondBody(kConfigUrl, doc("1.0.0", "1.0.6", "1"));
    check();
    click(*topBox()->cancelBtn());
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(sim.openedURLs().empty());
    // Time passes so that a quit timer, had Cancel started one, would show.
    sim.clock().advance(5000);
    EXPECT_FALSE(sim.app().exitCode());
}

struct OwnText {
    // Also becomes the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* what;
    const char* low;  // nullptr: the request fails
    const char* msgnew;
    const char* text;
};

class OwnTexts : public Check, public ::testing::WithParamInterface<OwnText> {};

TEST_P(OwnTexts, APackagesOwnUpgradeTextsStandInTheBoxes) {
    const OwnText c = GetParam();
    // Installed before the check, so the boxes find the package's wording. Each of the three texts
    // differs, which shows a mix-up between them.
    Branding b;
    b.upgradeForced = u"Tap 2 is out: update to play";
    b.upgradeSuggested = u"Tap 2 is out";
    b.upgradeCheckFailed = u"Tap cannot reach its server";
    Branding::install(b);
    sim.app().setVersion(u"1.0.5");
    if (c.low) sim.http().respondBody(kConfigUrl, doc(c.low, "1.0.6", c.msgnew));
    CheckFileVersion::instance.checkVersion([this] { ++continued; });
    sim.clock().runPending();
    // In the failing row nothing was prepared, so the request is still open here and is ended by
    // hand.
    if (!c.low) sim.http().ioError(sim.http().last()->id);
    EXPECT_EQ(topText(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, OwnTexts,
                         ::testing::Values(OwnText{"failed", nullptr, "", "Tap cannot reach its server"},
                                           OwnText{"suggested", "1.0.0", "1", "Tap 2 is out"},
                                           OwnText{"forced", "1.0.6", "0", "Tap 2 is out: update to play"}),
                         [](const auto& info) { return std::string(info.param.what); });
