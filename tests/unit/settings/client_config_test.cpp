/*
 * Checks how ClientConfig::setData fills its own static fields and also GameConfig's platform and
 * Font from one document, and how the address helpers use the result. GameConfig has to read the
 * document first, because the Font step and getHelpByModele raise an error without it. All this
 * state is static, and some tests expect start values such as an empty configXML, so they need a
 * state that no other test has changed.
 */
#include <gtest/gtest.h>

#include "pelmo/config/ClientConfig.h"
#include "tests/unit/settings/config_documents.h"

using pelmo::ClientConfig;
using pelmo::GameConfig;
using settings_test::kFullConfig;
using settings_test::minimalConfig;

namespace {

// GameConfig first, then ClientConfig, as the start does. Returns ClientConfig's error message or "".
std::string configure(const std::string& doc) {
    // Stays outside the try block, so an error from GameConfig fails the test instead of being
    // mistaken for one from ClientConfig.
    GameConfig::getInstance().setData(doc);
    try {
        ClientConfig::setData(doc);
        return {};
    } catch (const rt::Error& e) {
        return e.message();
    }
}

}  // namespace

TEST(ClientConfig, SetDataReadsClientValuesAndTheFontAddress) {
    ASSERT_EQ(configure(kFullConfig), "");
    EXPECT_EQ(ClientConfig::qqShowUrl, u"http://show.test/");
    EXPECT_EQ(ClientConfig::isUse, 1);
    EXPECT_EQ(ClientConfig::serverID, 12345);
    EXPECT_EQ(GameConfig::platform, 3);
    // Configured under both request and uis: the request entry wins.
    EXPECT_EQ(GameConfig::Font, u"http://cdn.test/font_req.pkg?v=8");
    // The address goes to GameConfig::Font; the field of the same name here stays unset.
    EXPECT_FALSE(ClientConfig::Font.has_value());
}

TEST(ClientConfig, FontFromUisUsesItsVersionAttribute) {
    ASSERT_EQ(configure("<c><client><a/><b/><d/></client><resource><file url=\"F/\"/>"
                        "<uis><Font src=\"f.pkg\" version=\"3\" v=\"4\"/></uis></resource><gatway/></c>"),
              "");
    // The address is the file url, then src, then "?v=" and the version attribute: F/ + f.pkg +
    // ?v= + 3. The v attribute, 4, is ignored here.
    EXPECT_EQ(GameConfig::Font, u"F/f.pkg?v=3");
}

// A value that converts to 0 or to no number counts as not configured; "12abc" is rejected as a
// whole and not read as 12.
TEST(ClientConfig, ZeroEmptyOrNonNumericIdsKeepTheCurrentValues) {
    for (const char* v : {"0", "", "abc", "12abc"}) {
        SCOPED_TRACE(v);
        ClientConfig::serverID = 7;
        GameConfig::platform = 2;
        const std::string server = std::string("<server defaultID=\"") + v + "\" platform=\"" + v + "\"/>";
        // minimalConfig has no Font, so this error is expected; the ids are handled before it is
        // raised.
        EXPECT_EQ(configure(minimalConfig(server)), "类：ClientConfig--NewConfig.xml中未配置Font");
        EXPECT_EQ(ClientConfig::serverID, 7);
        EXPECT_EQ(GameConfig::platform, 2);
    }
}

TEST(ClientConfig, WithoutQqShowTheServiceIsOff) {
    ClientConfig::qqShowUrl = u"http://default.test/";
    // The result is ignored because the missing Font raises an error here too, after qqShow has
    // been handled.
    configure(minimalConfig(""));
    EXPECT_EQ(ClientConfig::qqShowUrl, u"");
    EXPECT_EQ(ClientConfig::isUse, 0);
}

TEST(ClientConfig, MissingFontRaisesAfterTheClientValues) {
    const std::string doc =
        "<c><client><a/><b/><d/><qqShow src=\"Q\" isuse=\"1\"/></client>"
        "<server defaultID=\"42\" platform=\"4\"/><resource><uis><Other src=\"o\"/></uis>"
        "<request><Other src=\"o\"/></request></resource><gatway/></c>";
    // The Font lookup is the last step, so every value checked below is already stored when it
    // fails. Elements named Other do not count as a Font.
    EXPECT_EQ(configure(doc), "类：ClientConfig--NewConfig.xml中未配置Font");
    EXPECT_EQ(ClientConfig::qqShowUrl, u"Q");
    EXPECT_EQ(ClientConfig::isUse, 1);
    EXPECT_EQ(ClientConfig::serverID, 42);
    EXPECT_EQ(GameConfig::platform, 4);
    EXPECT_EQ(GameConfig::Font, u"");
}

TEST(ClientConfig, BeforeGameConfigItFailsAtTheFontStep) {
    // A precondition: the failure below occurs only while GameConfig holds no document.
    ASSERT_FALSE(GameConfig::configXML);
    EXPECT_THROW(ClientConfig::setData(kFullConfig), rt::Error);
    EXPECT_EQ(ClientConfig::serverID, 12345);  // the steps before it ran
    EXPECT_EQ(GameConfig::Font, u"");
    EXPECT_THROW(ClientConfig::getHelpByModele(u"Help"), rt::Error);
}

TEST(ClientConfig, NoDocumentDoesNothing) {
    ClientConfig::qqShowUrl = u"keep";
    ClientConfig::setData();
    ClientConfig::setData(nullptr);
    ClientConfig::setData(rt::Value::null());
    ClientConfig::setData(rt::Value());
    // A document without qqShow would have cleared this address, so the kept text shows that
    // setData returned before reading anything.
    EXPECT_EQ(ClientConfig::qqShowUrl, u"keep");
    EXPECT_EQ(ClientConfig::isUse, 1);
}

TEST(ClientConfig, ResourceAddressBuilders) {
    ASSERT_EQ(configure(kFullConfig), "");
    // Built from the staticData url, "resources/", src, and "?v=" with the v attribute. An unknown
    // name leaves the last two parts empty but raises no error.
    EXPECT_EQ(ClientConfig::getHelpByModele(u"Help"),
              u"http://static.test/resources/help.pkg?v=6");  // v, not version
    EXPECT_EQ(ClientConfig::getHelpByModele(u"Missing"), u"http://static.test/resources/?v=");
    for (const char16_t* module : {u"Help", u"Font", u"", u"anything"}) {
        // The module name has no influence: each call gives the address of the h_boss element.
        EXPECT_EQ(ClientConfig::getUIByModele(module), u"http://static.test/resources/boss.pkg?v=2");
    }
}

// The sign is serverID % 1000 as text, without padding: 12345 gives 345 and 1000 gives 0. C++
// division truncates toward zero, so -1001 gives -1 and not 999.
TEST(ClientConfig, ServerSignKeepsTheSignOfTheRemainder) {
    const std::pair<int, const char16_t*> cases[] = {
        {1, u"1"}, {12345, u"345"}, {1000, u"0"}, {-1001, u"-1"}, {999, u"999"}, {-5, u"-5"}, {0, u"0"},
    };
    for (const auto& [id, sign] : cases) {
        ClientConfig::serverID = id;
        EXPECT_EQ(ClientConfig::serverSign(), sign) << id;
    }
}

TEST(ClientConfig, PlatformPredicates) {
    struct Case {
        int platform;
        bool fb, jian, is3366;
    };
    // Platform 4 satisfies both isJian and is3366, so the predicates are not mutually exclusive.
    for (const Case& c :
         {Case{2, false, true, false}, Case{3, true, false, false}, Case{4, false, true, true}}) {
        GameConfig::platform = c.platform;
        EXPECT_EQ(ClientConfig::isFB(), c.fb) << c.platform;
        EXPECT_EQ(ClientConfig::isJian(), c.jian) << c.platform;
        EXPECT_EQ(ClientConfig::is3366(), c.is3366) << c.platform;
    }
    EXPECT_TRUE(ClientConfig::isCoin());
    EXPECT_FALSE(ClientConfig::isHuanLe());
}
