/*
 * Checks the QQ login from the extension's status reports, through the record in LoginModel, to
 * the copy kept by LocalStoreManager. A test asks for a login, plays the extension's answer with
 * status() on its context, then looks at the record, the stored value and the calls sent. start()
 * plays a new run of the application on the same storage folder, which shows what survives a
 * restart. The managers are static, so they are reset around every test and every run. A marked
 * token is followed throughout: it may reach the extension, but no log line, store file or stderr.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pelmo/config/GameConfig.h"
#include "pelmo/lib/manager/TimeManage.h"
#include "pelmo/main/LoginModel.h"
#include "pelmo/managers/LocalStoreManager.h"
#include "pelmo/phoneUtil/QQSdkManage.h"
#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"

using pelmo::LocalStoreManager;
using pelmo::LoginModel;
using pelmo::QQSdkManage;
using pelmo::TimeManage;

namespace {

constexpr const char16_t* kId = pelmo::TencentOpenExtension::EXTENSION_ID;
// Serves as both access token and pay token, and is unusual enough that finding it in a log or a
// file means a token got there.
constexpr const char* kCanary = "CANARY-7c1d0e55";

// Puts the static state back to that of a fresh process. Resetting TimeManage leaves the clock
// unset, so a test that compares expiry times has to call TimeManage::init itself.
void resetHolders() {
    QQSdkManage::reset();
    LocalStoreManager::reset();
    TimeManage::reset();
    LoginModel::e.loginvo = pelmo::LoginVO();
    pelmo::GameConfig::isTrace = true;
}

std::string json(const rt::Value& v) { return rt::stringifyUtf8(v); }

std::string readAll(const std::filesystem::path& p) {
    // Opened as binary so that the search sees the bytes exactly as they were written.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class QQLogin : public ::testing::Test {
protected:
    void SetUp() override {
        resetHolders();
        start();
    }
    void TearDown() override {
        resetHolders();
        sim.reset();
    }

    // A run of the application on the same storage folder (and the same keyring).
    void start(bool withExtension = true) {
        resetHolders();
        // The key has to be read before the old platform is destroyed on the next line. Without it
        // the new run could not open the tokens sealed by the one before. In the first run there
        // is no platform yet, and so no key to carry over.
        std::string key = sim ? sim->secretStore().key() : "";
        sim.reset();
        rt::sim::SimFolders folders;
        folders.storage = dir.path() / "storage";
        sim = std::make_unique<rt::sim::SimPlatform>(folders);
        if (!key.empty()) sim->secretStore().setKey(key);
        if (withExtension) sim->extensions().add(kId);
        QQSdkManage::getInstance()->init();
        // Drops the init call, so that tests count only the calls they cause themselves.
        sim->extensions().clearCalls();
    }
    // Ends a run in the ordinary way. Tests do this before they start the next run or search the
    // storage folder.
    void closeNormally() { sim->app().exiting(); }
    std::shared_ptr<rt::sim::SimExtensionContext> ctx() { return sim->extensions().context(kId); }

    // Every byte Pelmo wrote below its storage folder.
    std::string storageBytes() {
        std::string all;
        for (auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "storage"))
            if (e.is_regular_file()) all += readAll(e.path());
        return all;
    }

    std::string androidLogin(double expiresIn) {
        // The expiry goes through an integer because std::to_string on a double would add six
        // decimals.
        return std::string(R"({"openid":"OPENID1","access_token":")") + kCanary + R"(","expires_in":)" +
               std::to_string(std::int64_t(expiresIn)) + R"(,"pf":"qzone","pfkey":"PFKEY","pay_token":")" +
               kCanary + R"("})";
    }

    // Kept by the fixture and not by the platform, so the storage folder outlives each run within
    // a test. Being declared before sim, it is also destroyed after it.
    rt::sim::TempDir dir{"pelmo-qq-"};
    std::unique_ptr<rt::sim::SimPlatform> sim;
};

}  // namespace

TEST_F(QQLogin, InitMakesOneAdapterAndInitialisesTheSdksOnce) {
    // SetUp has already made an adapter, so the holders are reset to see the first init again.
    resetHolders();
    sim->extensions().clearCalls();
    QQSdkManage::getInstance()->init();
    auto* first = QQSdkManage::getInstance()->getExtensionObject();
    QQSdkManage::getInstance()->init();
    EXPECT_EQ(QQSdkManage::getInstance()->getExtensionObject(), first);
    // Three init calls in all would show up here if the SDKs were set up again each time; one
    // entry means that the later init found the adapter and left it alone.
    EXPECT_EQ(
        sim->extensions().callLog(),
        (std::vector<std::string>{R"(net.vantor.game.ane.TencentOpen callQQSdk ["init","","","",""])"}));

    // An extension that raises on init: traced, and the adapter stays absent.
    resetHolders();
    sim->extensions().add(
        kId, [](const rt::String&, const rt::List&) -> rt::Value { throw rt::Error("no such function"); });
    QQSdkManage::getInstance()->init();
    EXPECT_EQ(QQSdkManage::getInstance()->getExtensionObject(), nullptr);
    EXPECT_TRUE(sim->logContains("QQ extension package is not included: Error: no such function"));
    // With no adapter the login is quietly dropped: the completion is never called, so a caller
    // must not wait for it.
    QQSdkManage::getInstance()->login([] { FAIL(); });
    QQSdkManage::getInstance()->vibrate(2);
    LocalStoreManager::saveValue(QQSdkManage::localDataKey, rt::Value::record({{u"openid", u"x"}}));
    QQSdkManage::getInstance()->logout();  // still empties the stored login
    EXPECT_TRUE(LocalStoreManager::getValue(QQSdkManage::localDataKey).isNull());
}

TEST_F(QQLogin, LoginFillsTheRecordStoresItSealedAndAutoLoginSendsItBack) {
    TimeManage::init(1700000000);
    int done = 0;
    QQSdkManage::getInstance()->login([&] { ++done; });
    // The expiry is 1700000000 plus 90 times 86400, which is 1707776000, the number that autoLogin
    // has to send back below.
    ctx()->status(u"login", rt::fromUtf8(androidLogin(1700000000 + 90 * 86400)));
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(QQSdkManage::getInstance()->isUserLogin);
    auto& vo = LoginModel::e.loginvo;
    EXPECT_EQ(vo.userID, u"OPENID1");
    EXPECT_EQ(vo.openKey, rt::fromUtf8(kCanary));
    EXPECT_EQ(vo.pf, u"qzone");
    EXPECT_EQ(vo.pfkey, u"PFKEY");
    EXPECT_EQ(vo.pay_token, rt::fromUtf8(kCanary));

    // The stored record keeps its fields and layout; its tokens are sealed.
    auto stored = LocalStoreManager::getValue(QQSdkManage::localDataKey);
    ASSERT_TRUE(stored.isRecord());
    EXPECT_EQ(stored.asRecord().keys(), (std::vector<rt::String>{u"openid", u"access_token", u"expires_in",
                                                                 u"pf", u"pfkey", u"pay_token"}));
    // rfind with position 0 matches at the start only, so this checks that the stored token begins
    // with the seal's prefix.
    EXPECT_EQ(stored.get(u"access_token").toString().rfind(QQSdkManage::kSealedPrefix, 0), 0u);
    EXPECT_EQ(stored.get(u"openid").toString(), u"OPENID1");
    bool valid = false;
    QQSdkManage::getInstance()->getLoginStat([&](bool v) { valid = v; });
    EXPECT_TRUE(valid);

    // The next run logs in again from it, with the token in the clear for the extension only.
    closeNormally();
    start();
    QQSdkManage::getInstance()->autoLogin([&] { ++done; });
    auto calls = sim->extensions().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(json(rt::Value(std::make_shared<rt::List>(calls[0].args))),
              std::string(R"(["autoLogin","OPENID1",")") + kCanary + R"(",1707776000])");
    ctx()->status(u"autoLogin", uR"({"openid":"OPENID2","access_token":"fresh"})");
    EXPECT_EQ(done, 2);
    EXPECT_EQ(LoginModel::e.loginvo.userID, u"OPENID2");
    EXPECT_EQ(LoginModel::e.loginvo.openKey, u"fresh");
    EXPECT_EQ(LoginModel::e.loginvo.pf, std::nullopt);  // autoLogin touches only the two
    // Unlike login, a finished autoLogin does not set the flag, although its completion has run.
    // Code that needs to know about it must use the completion.
    EXPECT_FALSE(QQSdkManage::getInstance()->isUserLogin);

    // The canary is in no log line, no store file and not on stderr.
    closeNormally();
    EXPECT_EQ(storageBytes().find(kCanary), std::string::npos);
    for (const auto& line : sim->logLines()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
}

TEST_F(QQLogin, TheCanaryNeverReachesStderr) {
    testing::internal::CaptureStderr();
    sim->setEcho(true);  // every log line also to stderr
    QQSdkManage::getInstance()->login([] {});
    ctx()->status(u"login", rt::fromUtf8(androidLogin(2e9)));
    // The iOS form is plain text, with the token first, so this checks a second way of reading it.
    ctx()->status(u"ios_login", rt::fromUtf8(std::string(kCanary) + "--OID--2000000000"));
    QQSdkManage::getInstance()->autoLogin([] {});
    // The JSON is cut off inside the token, so reading it fails. The error that is logged must not
    // quote the text it could not read.
    ctx()->status(u"login", rt::fromUtf8(std::string(R"({"access_token":")") + kCanary));
    closeNormally();
    std::string err = testing::internal::GetCapturedStderr();
    // Proves that the log really was copied to stderr; otherwise the search below would pass on
    // empty text.
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find(kCanary), std::string::npos) << err;
}

TEST_F(QQLogin, AnIosLoginStoresThreeTextFields) {
    QQSdkManage::getInstance()->login([] {});
    // Token, open id and expiry, separated by double hyphens. The order differs from the record's
    // fields, where userID takes the middle part.
    ctx()->status(u"ios_login", u"TOKEN--OID--1800000000");
    auto& vo = LoginModel::e.loginvo;
    EXPECT_EQ(vo.userID, u"OID");
    EXPECT_EQ(vo.openKey, u"TOKEN");
    EXPECT_EQ(vo.pf, std::nullopt);
    EXPECT_EQ(vo.pfkey, std::nullopt);
    EXPECT_EQ(vo.pay_token, std::nullopt);
    auto stored = LocalStoreManager::getValue(QQSdkManage::localDataKey);
    EXPECT_EQ(stored.asRecord().keys(), (std::vector<rt::String>{u"access_token", u"openid", u"expires_in"}));
    // The quotes show that the expiry stays text, while an Android login stores a number. Readers
    // of the stored login have to accept both.
    EXPECT_EQ(json(stored.get(u"expires_in")), R"("1800000000")");
}

TEST_F(QQLogin, GetLoginStatIsTrueOnlyMoreThanADayBeforeExpiry) {
    const std::int64_t now = 1700000000;
    // The limit is strict: with the time at 1700000000, an expiry of 1700086400 no longer counts
    // and 1700086401 does.
    const std::string at = std::to_string(now + 86400), after = std::to_string(now + 86401);
    // name, stored JSON ("" for nothing stored), valid
    const std::string rows[][3] = {
        {"exactly one day", R"({"expires_in":)" + at + "}", "0"},
        {"one second more", R"({"expires_in":)" + after + "}", "1"},
        {"as text (iOS)", R"({"expires_in":")" + after + R"("})", "1"},
        {"expired", R"({"expires_in":5})", "0"},
        {"no expiry", R"({"openid":"o"})", "0"},
        {"nothing stored", "", "0"},
        {"after logout", "null", "0"},
        {"not a number", R"({"expires_in":"soon"})", "0"},
    };
    TimeManage::init(double(now));
    sim->clock().advance(800);  // 150 ms of compensation + 800 ms: still the same second
    for (const auto& r : rows) {
        SCOPED_TRACE(r[0]);
        // Nothing stored and a stored null are different states. The object is removed for the
        // first, while the row with null leaves what a logout leaves.
        if (r[1].empty()) {
            LocalStoreManager::deleteObject(QQSdkManage::localDataKey);
        } else {
            LocalStoreManager::setValue(QQSdkManage::localDataKey, rt::parseJsonUtf8(r[1]).value);
        }
        int calls = 0;
        bool valid = false;
        QQSdkManage::getInstance()->getLoginStat([&](bool v) {
            ++calls;
            valid = v;
        });
        // The answer comes exactly once for each row and before getLoginStat returns, also when
        // nothing is stored or the expiry cannot be read.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(valid, r[2] == "1");
    }
}

TEST_F(QQLogin, GetLoginStatRaisesBeforeTheClockIsSet) {
    // SetUp leaves the clock unset. A login with a far expiry is stored, so the question is about
    // time and not about a missing login.
    LocalStoreManager::setValue(QQSdkManage::localDataKey, rt::Value::record({{u"expires_in", 1e10}}));
    bool called = false;
    try {
        QQSdkManage::getInstance()->getLoginStat([&](bool) { called = true; });
        FAIL();
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.message(), "时间没有初始化！");
    }
    // The error replaces the answer, so a caller that does not catch it gets no false either.
    EXPECT_FALSE(called);
}

TEST_F(QQLogin, AbsentValuesAndLogoutChangeNothingElse) {
    int done = 0;
    QQSdkManage::getInstance()->login([&] { ++done; });
    // Three answers that carry no login: null, false and JSON that cannot be read. None may
    // complete the login, set the flag or store anything.
    ctx()->status(u"login", u"null");
    ctx()->status(u"login", u"false");
    ctx()->status(u"login", u"{broken");
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(QQSdkManage::getInstance()->isUserLogin);
    EXPECT_TRUE(LocalStoreManager::getValue(QQSdkManage::localDataKey).isUndefined());

    // Nothing stored: autoLogin does nothing at all.
    sim->extensions().clearCalls();
    QQSdkManage::getInstance()->autoLogin([&] { ++done; });
    EXPECT_TRUE(sim->extensions().calls().empty());

    // The absent value ended that login (its completion returned); a new one succeeds.
    QQSdkManage::getInstance()->login([&] { ++done; });
    ctx()->status(u"login", rt::fromUtf8(androidLogin(2e9)));
    EXPECT_EQ(done, 1);
    sim->extensions().clearCalls();
    QQSdkManage::getInstance()->logout();
    EXPECT_EQ(sim->extensions().callLog(),
              (std::vector<std::string>{R"(net.vantor.game.ane.TencentOpen callQQSdk ["logout"])"}));
    // A logout stores null and does not remove the entry, so the value is null here but undefined
    // when there was never a login. autoLogin and getLoginStat treat both as no login.
    EXPECT_TRUE(LocalStoreManager::getValue(QQSdkManage::localDataKey).isNull());
    EXPECT_TRUE(QQSdkManage::getInstance()->isUserLogin);  // left as it was
    EXPECT_EQ(LoginModel::e.loginvo.userID, u"OPENID1");
    sim->extensions().clearCalls();
    QQSdkManage::getInstance()->autoLogin([&] { ++done; });
    EXPECT_TRUE(sim->extensions().calls().empty());
    // getLoginStat may need the time, so the clock is set first. valid starts as true, so false
    // can only come from the callback.
    TimeManage::init(0);
    bool valid = true;
    QQSdkManage::getInstance()->getLoginStat([&](bool v) { valid = v; });
    EXPECT_FALSE(valid);
}

TEST_F(QQLogin, WithoutASecretStoreALoginWorksForTheRunButIsNotRemembered) {
    // Without the secret store there is no key to seal the token with. The login then goes on, but
    // is kept out of the store rather than written there in the clear.
    sim->enableSecretStore(false);
    int done = 0;
    QQSdkManage::getInstance()->login([&] { ++done; });
    ctx()->status(u"login", rt::fromUtf8(androidLogin(2e9)));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(LoginModel::e.loginvo.openKey, rt::fromUtf8(kCanary));
    EXPECT_TRUE(LocalStoreManager::getValue(QQSdkManage::localDataKey).isUndefined());
    EXPECT_TRUE(sim->logContains("not remembered"));
    closeNormally();
    EXPECT_EQ(storageBytes().find(kCanary), std::string::npos);
}

TEST_F(QQLogin, AStoredLoginSealedElsewhereIsNotSentAndAnOlderClearOneStillWorks) {
    QQSdkManage::getInstance()->login([] {});
    ctx()->status(u"login", rt::fromUtf8(androidLogin(2e9)));
    closeNormally();
    // Cleared before start(), which carries a key over only when there is one.
    sim->secretStore().setKey("");  // another installation's keyring: the key is gone
    start();
    QQSdkManage::getInstance()->autoLogin([] { FAIL(); });
    // A token that cannot be opened stops the call altogether; its sealed text is not sent in its
    // place, and the completion does not run.
    EXPECT_TRUE(sim->extensions().calls().empty());
    EXPECT_TRUE(sim->logContains("cannot be opened"));

    // A login stored in the clear by an older shell is still sent as it is.
    LocalStoreManager::setValue(
        QQSdkManage::localDataKey,
        rt::Value::record({{u"openid", u"o"}, {u"access_token", u"plain"}, {u"expires_in", 5}}));
    // The stored token lacks the seal's prefix, so it goes out unchanged. The expiry of 5 is long
    // past and is sent all the same: autoLogin does not check it, which is what getLoginStat is
    // for.
    QQSdkManage::getInstance()->autoLogin([] {});
    EXPECT_EQ(sim->extensions().callLog(),
              (std::vector<std::string>{
                  R"(net.vantor.game.ane.TencentOpen callQQSdk ["autoLogin","o","plain",5])"}));
}
