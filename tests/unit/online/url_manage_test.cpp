// Page script calls and address utilities: guarded calls with and without a hosting page, the parameter
// lookup's edge cases, and the form request with its one retry.
#include <gtest/gtest.h>

#include "pelmo/lib/util/PageScriptUtil.h"
#include "pelmo/system/URLManage.h"
#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"

using namespace pelmo;

// Each helper answers with its empty value when there is no page, so callers can use them without
// asking for a page first. The register address keeps its form, with an empty host.
TEST(PageScriptUtil, WithoutAPageEverythingIsAbsent) {
    rt::sim::SimPlatform sim;
    EXPECT_TRUE(PageScriptUtil::call(u"f").isUndefined());
    EXPECT_FALSE(PageScriptUtil::canCall(u"f"));
    EXPECT_TRUE(PageScriptUtil::callByParameters(u"f", {1, 2}).isUndefined());
    EXPECT_FALSE(URLManage::isRegister());
    EXPECT_EQ(URLManage::getValue(u"type"), u"");
    EXPECT_EQ(URLManage::getRegisterURL(), u"http:///?type=Register");
}

TEST(PageScriptUtil, ArgumentsErrorsAndTheTenArgumentLimit) {
    rt::sim::SimPlatform sim;
    sim.enablePageScript();
    // The answer is the number of arguments received, so the results below show directly how many
    // got through.
    sim.page().setHandler([](const rt::String& f, const rt::List& args) -> rt::Value {
        if (f == u"boom") throw rt::Error("refused", "SecurityError");
        return double(args.size());
    });
    EXPECT_EQ(PageScriptUtil::call(u"f").toNumber(), 1);  // one absent argument
    // Unlike call, callByParameters adds no absent argument of its own: an empty list arrives as
    // none.
    EXPECT_EQ(PageScriptUtil::callByParameters(u"f").toNumber(), 0);
    rt::List ten(10, rt::Value(1)), eleven(11, rt::Value(1));
    EXPECT_EQ(PageScriptUtil::callByParameters(u"f", ten).toNumber(), 10);
    sim.page().calls.clear();
    // Ten is the last size accepted. With eleven the call is not cut short but left out
    // altogether, and the empty log confirms that the page was never asked.
    EXPECT_TRUE(PageScriptUtil::callByParameters(u"f", eleven).isUndefined());
    EXPECT_TRUE(sim.page().calls.empty());
    EXPECT_TRUE(PageScriptUtil::call(u"boom").isUndefined());
    // canCall gives different results for boom and f, which differ only in how the handler reacts.
    // It really runs the page function, so whatever that function does happens as well.
    EXPECT_FALSE(PageScriptUtil::canCall(u"boom"));
    EXPECT_TRUE(PageScriptUtil::canCall(u"f"));
}

// The lookup takes the first place where the key is followed by an equals sign, even inside a
// longer name, so subtype=a answers for type. The value runs to the next ampersand or the end: a #
// part stays in it and %41 is not decoded. A key without an equals sign gives empty text.
TEST(URLManage, ParameterLookupAsAPlainTextSearch) {
    struct Case {
        const char16_t* address;
        const char16_t* key;
        const char16_t* value;
    } cases[] = {
        {u"http://g.test/?type=Register&from=qq", u"type", u"Register"},
        {u"http://g.test/?type=Register&from=qq", u"from", u"qq"},
        {u"http://g.test/?subtype=a&type=Register", u"type", u"a"},
        {u"http://g.test/?type=Register#top", u"type", u"Register#top"},
        {u"http://g.test/?a=1&type", u"type", u""},
        {u"http://g.test/?a=%41", u"a", u"%41"},
        {u"http://g.test/", u"none", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLManage::valueIn(c.address, c.key), c.value)
            << rt::toUtf8(c.address) << " " << rt::toUtf8(c.key);
    rt::sim::SimPlatform sim;
    sim.enablePageScript();
    rt::String href = u"http://g.test:8080/?subtype=a&type=Register";
    sim.page().setHandler([&](const rt::String& f, const rt::List&) -> rt::Value {
        return f.find(u"host") != rt::String::npos ? rt::Value(u"g.test:8080") : rt::Value(href);
    });
    // The address does contain type=Register, but the earlier subtype=a is found first, so the
    // lookup sees a.
    EXPECT_FALSE(URLManage::isRegister());
    href = u"http://g.test:8080/?type=Register&from=qq";
    EXPECT_TRUE(URLManage::isRegister());
    EXPECT_EQ(URLManage::getRegisterURL(), u"http://g.test:8080/?type=Register");
}

TEST(URLManage, GetDataRetriesOnceOnAnInputOutputError) {
    rt::sim::SimPlatform sim;
    struct Case {
        // With one failure the second attempt succeeds and the caller never hears of the first.
        // With two the failure callback runs once and no third attempt is made.
        int failures;
        int successes, failed;
    } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 0, 1}};
    for (const auto& c : cases) {
        int ok = 0, bad = 0;
        // The request list keeps growing over the rows, so each row counts from here.
        std::size_t before = sim.http().requests().size();
        // The failures are queued ahead of the body, so the first attempts meet them.
        for (int i = 0; i < c.failures; ++i) sim.http().respondIOError(u"https://svc.test/a");
        sim.http().respondBody(u"https://svc.test/a", u"body");
        rt::Value params = rt::parseJson(u"{\"k\":\"v w\",\"n\":2}").value;
        URLManage::getData(
            u"https://svc.test/a", params, u"",
            [&](const rt::String& b) {
                EXPECT_EQ(b, u"body");
                ++ok;
            },
            [&] { ++bad; });
        sim.clock().runPending();
        EXPECT_EQ(ok, c.successes) << c.failures;
        EXPECT_EQ(bad, c.failed) << c.failures;
        const auto& reqs = sim.http().requests();
        // One request without a failure, otherwise two: the second failure ends it.
        EXPECT_EQ(reqs.size() - before, std::size_t(std::min(c.failures + 1, 2)));
        EXPECT_EQ(reqs[before].request.method, u"POST");
        ASSERT_EQ(reqs[before].request.form.size(), 2u);
        // The value is still plain here, with its space, and not yet encoded for sending.
        EXPECT_EQ(reqs[before].request.form[0].second, u"v w");
        // Drop what the table still holds for this address.
        sim.http().clearTable();
    }
}

TEST(URLManage, OpenWebPageLogsTheAddress) {
    rt::sim::SimPlatform sim;
    URLManage::openWebPage(u"https://g.test/x");
    ASSERT_EQ(sim.openedURLs().size(), 1u);
    EXPECT_EQ(sim.openedURLs()[0].url, u"https://g.test/x");
    // The page opens in a new window and does not replace the current one.
    EXPECT_EQ(sim.openedURLs()[0].window, u"_blank");
    bool logged = false;
    for (const auto& l : sim.logLines()) logged |= l == "openWebPage: https://g.test/x";
    EXPECT_TRUE(logged);
}
