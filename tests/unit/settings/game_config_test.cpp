/*
 * Checks how GameConfig::setData turns a configuration document into static fields, and which
 * fields keep their old values when a step fails. The steps run in a fixed order: the document is
 * stored, the client children are read by position, then server, resources and gatway, and
 * photoURL after that. A failing step raises an error and leaves the results of earlier steps in
 * place, and isSetted becomes true only on completion. Since the fields are static, tests preset
 * those they compare or rely on their start values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pelmo/config/GameConfig.h"
#include "tests/unit/settings/config_documents.h"

using pelmo::GameConfig;
using settings_test::kFullConfig;

namespace {

// Runs setData and returns the error's message, or "" when it completed.
std::string setData(const pelmo::XmlSource& doc, const rt::String& url = {}) {
    // Only rt::Error becomes a message; other error types pass through to the caller, which the
    // test for malformed text relies on.
    try {
        GameConfig::getInstance().setData(doc, url);
        return {};
    } catch (const rt::Error& e) {
        return e.message();
    }
}

}  // namespace

TEST(GameConfig, SetDataReadsEveryField) {
    ASSERT_EQ(setData(kFullConfig), "");
    auto& gc = GameConfig::getInstance();
    EXPECT_TRUE(gc.isSetted);
    ASSERT_TRUE(GameConfig::configXML);
    EXPECT_STREQ(GameConfig::configXML->document_element().name(), "config");
    EXPECT_TRUE(GameConfig::isDebug);
    EXPECT_TRUE(GameConfig::isTrace);
    EXPECT_EQ(GameConfig::version, u"1.2.3");
    // 7.5 has an exact binary form, so comparing for equality is reliable.
    EXPECT_EQ(GameConfig::codeVersion, 7.5);
    EXPECT_TRUE(GameConfig::isCloseVersion);
    EXPECT_EQ(GameConfig::gameURL, u"http://game.test/");
    EXPECT_EQ(GameConfig::platform, 3);  // server found at any depth
    EXPECT_EQ(GameConfig::infoURL, u"info.html");
    EXPECT_EQ(GameConfig::bbsURL, u"bbs.html");
    EXPECT_EQ(GameConfig::notify, u"notify.html");
    EXPECT_EQ(GameConfig::bulletin, u"公告.html");
    EXPECT_EQ(GameConfig::FilePath, u"http://cdn.test/");
    EXPECT_EQ(GameConfig::resource, u"http://static.test/");
    EXPECT_EQ(GameConfig::SOUND_URL, u"http://cdn.test/sound.pkg?9");  // a bare "?"
    EXPECT_EQ(GameConfig::gatway, u"gw1");                             // the first gatway counts
    EXPECT_EQ(GameConfig::photoURL, u"http://pic.test/");
    // Not part of the document.
    EXPECT_TRUE(GameConfig::isJsRun);
    // These keep their start values, which shows that setData does not reset fields it has no
    // source for.
    EXPECT_EQ(GameConfig::token, u"");
    EXPECT_EQ(GameConfig::lastSendDataTime, 0u);
}

// The url argument takes the place of the document's file url before SOUND_URL is assembled, so
// the sound address follows it too.
TEST(GameConfig, UrlReplacesFilePathOnlyWhenNotEmpty) {
    ASSERT_EQ(setData(kFullConfig, u""), "");
    EXPECT_EQ(GameConfig::FilePath, u"http://cdn.test/");
    EXPECT_EQ(GameConfig::SOUND_URL, u"http://cdn.test/sound.pkg?9");

    ASSERT_EQ(setData(kFullConfig, u"applink:/game/"), "");
    EXPECT_EQ(GameConfig::FilePath, u"applink:/game/");
    // FilePath, src, "?" and version are joined directly, so the url has to bring its own trailing
    // slash.
    EXPECT_EQ(GameConfig::SOUND_URL, u"applink:/game/sound.pkg?9");
}

TEST(GameConfig, MissingPartsReadAsEmptyText) {
    // No info/bbs/notify/bulletin, no resource, no pic, attribute-less client children.
    ASSERT_EQ(setData("<r><client><a/><b/><c/></client><gatway/></r>"), "");
    EXPECT_FALSE(GameConfig::isDebug);
    EXPECT_EQ(GameConfig::version, u"");
    EXPECT_EQ(GameConfig::codeVersion, 0);
    EXPECT_EQ(GameConfig::gameURL, u"");
    // An absent server leaves the platform at its start value instead of setting it to 0.
    EXPECT_EQ(GameConfig::platform, 2);
    EXPECT_EQ(GameConfig::bulletin, u"");
    EXPECT_EQ(GameConfig::FilePath, u"");
    // The separator is added even when the path, src and version around it are all empty.
    EXPECT_EQ(GameConfig::SOUND_URL, u"?");
    EXPECT_EQ(GameConfig::gatway, u"");
    EXPECT_EQ(GameConfig::photoURL, u"");
    EXPECT_TRUE(GameConfig::getInstance().isSetted);
}

// Number conversion follows the ECMAScript rules: surrounding spaces are ignored, hexadecimal and
// exponent forms are accepted, empty text is 0, and trailing letters make the whole text NaN.
TEST(GameConfig, AttributeConversions) {
    struct Case {
        std::string isDebug, codeVersion, platform;
        bool expectDebug;
        double expectCode;  // NaN: not a number
        int expectPlatform;
    };
    // NaN is unequal to everything, itself included, so rows expecting it take the isnan branch
    // below.
    const double nan = std::nan("");
    const Case cases[] = {
        {"true", "", "0", true, 0, 2},           // platform 0 keeps the current value
        {"True", "abc", "", false, nan, 2},      // only "true" is true; empty platform keeps it
        {"1", " 2.5 ", "abc", false, 2.5, 2},    // not a number keeps it
        {"yes", "1e2", "12abc", false, 100, 2},  // int() of "12abc" is NaN, so 0
        {"", "0x10", "4", false, 16, 4},        {"", "-3", "3.9", false, -3, 3},  // whole number: truncated
        {"", "", "0x10", false, 0, 16},         {"", "", " 7 ", false, 0, 7},    {"", "", "-1", false, 0, -1},
        {"", "", "4294967297", false, 0, 1},  // ToInt32 wraps modulo 2^32
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.isDebug + " | " + c.codeVersion + " | " + c.platform);
        // The field is static and would carry over from the row before. Starting at 2 each time
        // lets a row tell "kept" from "set".
        GameConfig::platform = 2;
        const std::string doc = "<r><client><a isDebug=\"" + c.isDebug + "\"/><b codeVersion=\"" +
                                c.codeVersion + "\"/><c/></client><server platform=\"" + c.platform +
                                "\"/><gatway/></r>";
        // Text that cannot be converted is not an error; setData still completes.
        ASSERT_EQ(setData(doc), "");
        EXPECT_EQ(GameConfig::isDebug, c.expectDebug);
        if (std::isnan(c.expectCode)) {
            EXPECT_TRUE(std::isnan(GameConfig::codeVersion));
        } else {
            EXPECT_EQ(GameConfig::codeVersion, c.expectCode);
        }
        EXPECT_EQ(GameConfig::platform, c.expectPlatform);
    }
}

// The first three client children are read by position, so each missing one stops setData at a
// different point.
TEST(GameConfig, TooFewClientChildrenStopAtTheStepThatNeedsThem) {
    struct Case {
        std::string client;
        std::string message;
        bool debugSet, versionSet;
    };
    // The message names the first missing position. In the third row the text and the comment are
    // not elements, so the client has one child and position 2 is reported. A missing client
    // element fails just like an empty one.
    const Case cases[] = {
        {"", "类：GameConfig--NewConfig.xml中client缺少第1个子元素", false, false},
        {"<client/>", "类：GameConfig--NewConfig.xml中client缺少第1个子元素", false, false},
        {"<client><a isDebug=\"true\"/>text<!--c--></client>",
         "类：GameConfig--NewConfig.xml中client缺少第2个子元素", true, false},
        {"<client><a isDebug=\"true\"/><b version=\"9\"/></client>",
         "类：GameConfig--NewConfig.xml中client缺少第3个子元素", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        // Preset so that a field which was never reached can be told from one that was written,
        // either by this row or by an earlier one.
        GameConfig::isDebug = false;
        GameConfig::version = u"before";
        GameConfig::gameURL = u"before";
        GameConfig::platform = 2;
        const std::string doc = "<r>" + c.client + "<server platform=\"5\"/><gatway url=\"g\"/></r>";
        EXPECT_EQ(setData(doc), c.message);
        ASSERT_TRUE(GameConfig::configXML);  // the document is kept before anything is read
        EXPECT_STREQ(GameConfig::configXML->document_element().name(), "r");
        EXPECT_EQ(GameConfig::isDebug, c.debugSet);
        EXPECT_EQ(GameConfig::version, c.versionSet ? u"9" : u"before");
        // The link belongs to the third child, which no row has.
        EXPECT_EQ(GameConfig::gameURL, u"before");
        // The document does say 5, but the server is read only after all three client children.
        EXPECT_EQ(GameConfig::platform, 2);
        EXPECT_FALSE(GameConfig::getInstance().isSetted);
    }
}

TEST(GameConfig, MissingGatwayKeepsEarlierSteps) {
    GameConfig::photoURL = u"before";
    // The only gatway sits inside server. It must be a direct child of the root, so it does not
    // count, although the server element itself is searched for at any depth.
    EXPECT_EQ(setData(R"(<r><client><a isTrace="true"/><b/><c link="L"/><info src="I"/></client>
                         <resource><file url="F/"/><other><sound src="s" version="1"/></other></resource>
                         <server><gatway url="not-a-root-child"/></server><pic url="P"/></r>)"),
              "类：GameConfig--NewConfig.xml中未配置gatway");
    EXPECT_TRUE(GameConfig::isTrace);
    EXPECT_EQ(GameConfig::gameURL, u"L");
    EXPECT_EQ(GameConfig::infoURL, u"I");
    EXPECT_EQ(GameConfig::SOUND_URL, u"F/s?1");
    EXPECT_EQ(GameConfig::gatway, u"");
    // The pic element is present but is read after gatway, so the old value remains.
    EXPECT_EQ(GameConfig::photoURL, u"before");
    EXPECT_FALSE(GameConfig::getInstance().isSetted);
}

// The same document given as UTF-8 text, rt::String, rt::Value, parsed document or shared pointer
// must have the same effect.
TEST(GameConfig, DocumentForms) {
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(kFullConfig.c_str()));
    auto shared = std::make_shared<pugi::xml_document>();
    // reset copies the parsed tree, which makes the shared document independent of the first one.
    shared->reset(parsed);
    const pelmo::XmlSource forms[] = {kFullConfig, rt::fromUtf8(kFullConfig), rt::Value(kFullConfig), parsed,
                                      shared};
    for (const auto& form : forms) {
        // Cleared so that each form has to set it again; otherwise the first success would hide
        // later failures.
        GameConfig::gatway.clear();
        ASSERT_EQ(setData(form), "");
        EXPECT_EQ(GameConfig::gatway, u"gw1");
    }
    // Compares pointers, not content. It depends on the shared form being last in the list,
    // because each setData call replaces configXML.
    EXPECT_EQ(GameConfig::configXML, shared);  // a shared document is kept as it is, not copied
}

TEST(GameConfig, MalformedTextChangesNothing) {
    // The closing tag of r is missing. The error is an rt::TypeError, which the helper does not
    // turn into a message, so it arrives here.
    EXPECT_THROW(setData("<r><client><a/><b/><c/></client><gatway/>"), rt::TypeError);
    // Parsing fails before anything is stored, unlike a document that parses but lacks elements,
    // which is kept.
    EXPECT_FALSE(GameConfig::configXML);
    // No document at all is an empty document: it fails at the first client child.
    EXPECT_EQ(setData(nullptr), "类：GameConfig--NewConfig.xml中client缺少第1个子元素");
    EXPECT_TRUE(GameConfig::configXML);
    EXPECT_FALSE(GameConfig::getInstance().isSetted);
}

// ipData looks in the opposite place from setData: it takes the gatway inside server and ignores
// the one under the root.
TEST(GameConfig, IpDataTakesTheGatewayOfTheServerSection) {
    auto& gc = GameConfig::getInstance();
    gc.ipData("<ip><gatway url=\"root\"/><server><gatway url=\"10.0.0.1:843\"/></server></ip>");
    EXPECT_EQ(GameConfig::gatway, u"10.0.0.1:843");
    gc.ipData("<ip><server/></ip>");
    // A server section without a gatway clears the address set by the call before; it neither
    // keeps it nor raises an error.
    EXPECT_EQ(GameConfig::gatway, u"");
    // Only a completed setData marks the configuration as set; ipData leaves the flag alone.
    EXPECT_FALSE(gc.isSetted);
}
