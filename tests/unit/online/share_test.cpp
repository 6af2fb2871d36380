// Sharing: QQ types through the QQ adapter with the game's title, text, logo and link; every other type
// to WeChat (3 a chat, the rest the timeline) with the share icon's pixels; nothing without WeChat.
#include <gtest/gtest.h>

#include "pelmo/extensions/WeixinSdk.h"
#include "pelmo/phoneUtil/QQSdkManage.h"
#include "pelmo/phoneUtil/ShareSdkManage.h"
#include "tests/unit/online/online_fixture.h"

using namespace pelmo;
using namespace pelmo::test;

namespace {

constexpr const char16_t* kQQ = u"net.vantor.game.ane.TencentOpen";
constexpr const char16_t* kWx = u"com.weixin.ane";
// The text with the game's title already put in. Both the QQ and the WeChat share must carry it
// word for word.
const std::string kText = "我在玩这个Brimsy游戏，很有趣哦，你也来吧！";

class Share : public Online {
protected:
    // The extension's handler reads this at each call, so a test can change it after SetUp.
    bool wechatInstalled = true;
    void SetUp() override {
        Online::SetUp();
        GameConfig::isTrace = true;
        ShareSdkManage::reset();
        WeixinSdk::reset();
        QQSdkManage::reset();
        sim.extensions().add(kQQ);
        // Both extensions are in place before the adapters that use them are created. The WeChat
        // one answers just the question whether it is installed; its other functions return
        // undefined and are checked through the call log.
        sim.extensions().add(kWx, [this](const rt::String& f, const rt::List&) -> rt::Value {
            if (f == u"wechat_function_is_installed") return wechatInstalled;
            return {};
        });
        // This already leaves an init call in the log, so a test that counts calls has to clear
        // the log first.
        QQSdkManage::getInstance()->init();
    }
    void TearDown() override {
        ShareSdkManage::reset();
        WeixinSdk::reset();
        QQSdkManage::reset();
        Online::TearDown();
    }
    // The link of a share comes from appUrl in the downloaded configuration. checkVersion only
    // sends the request; the answer is handled in runPending, so a share made before that would
    // have no link.
    void loadConfig() {
        sim.http().respondBody(kConfigUrl, u"<r><request appUrl=\"https://app.test/get\"/></r>");
        CheckFileVersion::instance.checkVersion([] {});
        sim.clock().runPending();
    }
    // The calls of one extension after the setup, as "function [json args]".
    std::vector<std::string> calls(const char16_t* id) {
        std::vector<std::string> out;
        // The trailing space keeps an id that merely begins with this one from matching.
        const std::string prefix = rt::toUtf8(id) + " ";
        for (const auto& l : sim.extensions().callLog())
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }
};

}  // namespace

TEST_F(Share, QQTypesGoToTheQQAdapterWithTheGamesTitleTextLogoAndLink) {
    loadConfig();
    for (int type : {1, 2}) {
        sim.extensions().clearCalls();
        ShareSdkManage::getInstance()->share(type);
        // The type is passed on as the number it came in as, 1 or 2. Comparing the whole list also
        // proves that no second call was made.
        EXPECT_EQ(calls(kQQ), std::vector<std::string>{
                                  "callQQSdk [\"shareImageText\"," + std::to_string(type) + ",\"Brimsy\",\"" +
                                  kText + "\",\"https://img.test/logo100.png\",\"https://app.test/get\"]"});
        EXPECT_EQ(QQSdkManage::getInstance()->getExtensionObject()->currentState(),
                  rt::String(u"shareImageText"));
    }
}

TEST_F(Share, CreationRegistersTheWeChatIdAndTracesItsReports) {
    // Creating the manager is enough to register the id from the settings; no share is needed.
    ShareSdkManage::getInstance();
    EXPECT_EQ(calls(kWx), std::vector<std::string>{R"(wechat_function_register ["wx-test-id"])"});
    EXPECT_EQ(WeixinSdk::_appid, u"wx-test-id");
    // Cleared so that only the report sent next can produce the line looked for.
    sim.clearLog();
    sim.extensions().context(kWx)->status(u"ERR_USER_CANCEL", u"-2");
    bool traced = false;
    for (const auto& l : sim.logLines()) traced |= l.find("ERR_USER_CANCEL -2") != std::string::npos;
    EXPECT_TRUE(traced);
}

// Types 1 and 2 belong to QQ, so the rows take 3 and values on either side, including a negative
// one, to show that the timeline is the default case.
TEST_F(Share, OtherTypesGoToWeChatChatForThreeAndTimelineOtherwise) {
    loadConfig();
    struct Case {
        int type;
        const char* scene;
    } cases[] = {
        {3, "WXSceneSession"}, {0, "WXSceneTimeline"}, {4, "WXSceneTimeline"}, {-1, "WXSceneTimeline"}};
    auto* m = ShareSdkManage::getInstance();
    ASSERT_TRUE(m->icoClass);
    EXPECT_EQ(m->icoClass->width(), 100);
    EXPECT_EQ(m->icoClass->height(), 100);
    for (const auto& c : cases) {
        sim.extensions().clearCalls();
        m->share(c.type);
        const auto& all = sim.extensions().calls();
        // The order matters: the manager asks whether WeChat is installed before each share and
        // sends only after a yes.
        ASSERT_EQ(all.size(), 2u) << c.type;
        EXPECT_EQ(all[0].function, u"wechat_function_is_installed");
        EXPECT_EQ(all[1].function, u"wechat_function_app");
        const rt::List& a = all[1].args;
        ASSERT_EQ(a.size(), 5u);
        EXPECT_EQ(rt::toUtf8(a[0].toString()), c.scene) << c.type;
        EXPECT_EQ(a[1].toString(), u"Brimsy");
        EXPECT_EQ(rt::toUtf8(a[2].toString()), kText);
        EXPECT_EQ(a[3].toString(), u"https://app.test/get");
        ASSERT_TRUE(a[4].isRecord());
        EXPECT_EQ(a[4].asRecord().find(u"width")->toNumber(), 100);
        // 40000 bytes make 13334 groups of three, the last one padded, and each group becomes four
        // characters: 53336.
        EXPECT_EQ(a[4].asRecord().find(u"argb")->asString().size(), 53336u);  // Base64 of 100 x 100 x 4 bytes
    }
}

TEST_F(Share, WithoutWeChatInstalledOrPresentNothingIsSentAndNothingShown) {
    wechatInstalled = false;
    ShareSdkManage::getInstance()->share(3);
    // The question whether WeChat is installed may still be asked; what must not follow is the
    // share itself.
    for (const auto& c : sim.extensions().calls()) EXPECT_NE(c.function, u"wechat_function_app");
    EXPECT_TRUE(boxes().empty());

    // The managers are created anew after the extension is taken away, so that they meet its
    // absence from the start and do not keep the context of the first half.
    ShareSdkManage::reset();
    WeixinSdk::reset();
    sim.extensions().remove(kWx);
    sim.extensions().clearCalls();
    sim.clearLog();
    ShareSdkManage::getInstance()->share(0);
    EXPECT_TRUE(calls(kWx).empty());
    bool traced = false;
    for (const auto& l : sim.logLines()) traced |= l.find("Extension context is null") != std::string::npos;
    EXPECT_TRUE(traced);
}

TEST_F(Share, WithoutAConfigurationEveryShareCarriesAnEmptyLink) {
    ShareSdkManage::getInstance()->share(1);
    ShareSdkManage::getInstance()->share(3);
    const auto& all = sim.extensions().calls();
    ASSERT_GE(all.size(), 2u);
    for (const auto& c : all) {
        // The setup's init also went through callQQSdk, so the first argument picks out the share.
        // The link is argument 5, after the function name, type, title, text and logo.
        if (c.function == u"callQQSdk" && !c.args.empty() && c.args[0].toString() == u"shareImageText") {
            EXPECT_EQ(c.args[5].toString(), u"");
        }
        if (c.function == u"wechat_function_app") {
            EXPECT_EQ(c.args[3].toString(), u"");
        }
    }
}

TEST_F(Share, LaunchArgumentsAreForwardedToWeChatAfterTheFirstShare) {
    // Forwarding starts when the manager is created; no share is made here.
    ShareSdkManage::getInstance();
    sim.extensions().clearCalls();
    rt::InvokeEvent launch(rt::List{rt::Value(u"wx-test-id://oauth?code=1")});
    sim.app().dispatchEvent(launch);
    rt::InvokeEvent notText(rt::List{rt::Value(7)});
    sim.app().dispatchEvent(notText);
    rt::InvokeEvent none(rt::List{});
    sim.app().dispatchEvent(none);
    // Three launches give two calls: the address unchanged, and one null. The remaining launch
    // sends nothing.
    EXPECT_EQ(calls(kWx),
              (std::vector<std::string>{R"(wechat_function_open_url ["wx-test-id://oauth?code=1"])",
                                        R"(wechat_function_open_url [null])"}));
}
