/*
 * Owns the QQ extension adapter and the login record that outlives a run. init() has to come
 * first: until the adapter exists, login(), autoLogin() and vibrate() return silently and no
 * callback runs. A login fills the shared LoginModel::e.loginvo and is saved under localDataKey
 * with its tokens sealed; autoLogin() reads that record, opens the access token and passes it to
 * the adapter. logout() overwrites the record with null.
 */
#include "pelmo/phoneUtil/QQSdkManage.h"

#include "pelmo/bridge/Base64.h"
#include "pelmo/lib/manager/TimeManage.h"
#include "pelmo/lib/util/Holders.h"
#include "pelmo/lib/util/TraceUtil.h"
#include "pelmo/main/LoginModel.h"
#include "pelmo/managers/LocalStoreManager.h"
#include "pelmo/settings/Settings.h"
#include "runtime/platform/platform.h"

namespace pelmo {

namespace {

QQSdkManage* current = nullptr;

// sealed() handles exactly these fields. A name added here is stored sealed from the next save on,
// so code reading that field back must pass it through opened().
constexpr const char16_t* kTokenFields[] = {u"access_token", u"pay_token"};

void logLine(const char* line) { rt::platform().debugLog(line); }

// A present value: not absent and not false (a login report's value or a stored record).
bool present(const rt::Value& v) { return !v.isNullish() && !(v.isBool() && !v.asBool()); }

// The record with its token fields sealed; nullopt when the secret store cannot seal.
std::optional<rt::Value> sealed(const rt::Value& login) {
    if (!login.isRecord()) return login;  // nothing of ours to seal in a value of another shape
    auto* secrets = rt::platform().secrets();
    // Sealing works on a copy, so the caller's record keeps its tokens in the clear.
    auto copy = std::make_shared<rt::Record>(login.asRecord());
    for (auto field : kTokenFields) {
        auto* v = copy->find(field);
        if (!v || !v->isString()) continue;
        // The store is required only once a text token turns up; a record without one is saved
        // even where there is no store.
        if (!secrets) return std::nullopt;
        auto box = secrets->seal(rt::toUtf8(v->asString(), true));
        // One token that cannot be sealed rejects the whole record, so a half-sealed one is never
        // returned.
        if (!box) return std::nullopt;
        *v = rt::String(QQSdkManage::kSealedPrefix) + Base64::encode(*box);
    }
    return rt::Value(copy);
}

// The stored token in the clear: a sealed one opened, an older clear one as it is; nullopt when a sealed
// token cannot be opened (another installation's key, or no secret store now).
std::optional<rt::Value> opened(const rt::Value& token) {
    if (!token.isString()) return token;
    rt::StringView text = token.asString();
    rt::StringView prefix = QQSdkManage::kSealedPrefix;
    // The prefix is 8 characters long. A shorter text such as "abc" yields just itself from
    // substr, differs from the prefix and is returned as a clear token.
    if (text.substr(0, prefix.size()) != prefix) return token;
    auto* secrets = rt::platform().secrets();
    if (!secrets) return std::nullopt;
    // Undoes sealed() in reverse: strip the prefix, decode the Base64, unseal the bytes, then read
    // them as UTF-8.
    auto plain = secrets->unseal(Base64::decode(text.substr(prefix.size())));
    if (!plain) return std::nullopt;
    return rt::Value(rt::fromUtf8(*plain));
}

}  // namespace

QQSdkManage* QQSdkManage::getInstance() {
    if (!current) current = new QQSdkManage();
    return current;
}

void QQSdkManage::reset() {
    delete current;
    current = nullptr;
}
PELMO_SERVICE_RESET(QQSdkManage::reset);

void QQSdkManage::init() {
    if (qqSdkExtension) return;
    try {
        qqSdkExtension = std::make_unique<TencentOpenExtension>();
        qqSdkExtension->initSDK(Settings::current().qqAppId, u"", Settings::current().wxAppId, u"");
    } catch (const std::exception& e) {
        // Dropping the half-made adapter makes getExtensionObject() return null, which callers
        // test for, and lets a later init() try again.
        qqSdkExtension.reset();
        TraceUtil::traces(u"QQ extension package is not included: ", rt::fromUtf8(e.what()));
    }
}

// Calls fun exactly once, before returning. An empty record, or one without expires_in, gives
// false without reading the clock.
void QQSdkManage::getLoginStat(const std::function<void(bool)>& fun) {
    auto record = LocalStoreManager::getValue(localDataKey);
    bool valid = false;
    if (record.toBoolean() && record.isRecord() && record.asRecord().has(u"expires_in")) {
        double left = record.get(u"expires_in").toNumber() - TimeManage::getCurrentTime();
        // expires_in is treated as a point in time in seconds, not a duration. With 1000000 stored
        // and the clock at 900000, 100000 seconds are left and the login is valid; at 913600
        // exactly 86400 are left and it is not.
        valid = left > 86400;
    }
    fun(valid);
}

void QQSdkManage::login(std::function<void()> callback) {
    if (!qqSdkExtension) return;
    qqSdkExtension->login([this, callback](const rt::Value& value) {
        // An absent or false report ends here: nothing is changed and the callback is not called,
        // so the caller hears nothing of a failed login.
        if (!present(value)) return;
        isUserLogin = true;
        auto& vo = LoginModel::e.loginvo;
        vo.userID = LoginVO::textOrNull(value.get(u"openid"));
        vo.openKey = LoginVO::textOrNull(value.get(u"access_token"));
        vo.pf = LoginVO::textOrNull(value.get(u"pf"));
        vo.pfkey = LoginVO::textOrNull(value.get(u"pfkey"));
        vo.pay_token = LoginVO::textOrNull(value.get(u"pay_token"));
        // Saved before the callback runs. A record that cannot be sealed does not fail the login,
        // and the callback still follows.
        remember(value);
        if (callback) callback();
    });
}

void QQSdkManage::remember(const rt::Value& login) {
    auto stored = sealed(login);
    if (!stored) {
        logLine("login: no secret store answers, so this login is kept for this run only and not remembered");
        return;
    }
    LocalStoreManager::saveValue(localDataKey, *stored);
}

void QQSdkManage::autoLogin(std::function<void()> callback) {
    auto record = LocalStoreManager::getValue(localDataKey);
    // The null left by logout() counts as false and stops here.
    if (!record.toBoolean() || !qqSdkExtension) return;
    auto token = opened(record.get(u"access_token"));
    if (!token) {
        logLine(
            "login: the stored login cannot be opened with this installation's secret store; log in again");
        return;
    }
    // The openid and the expiry go out as stored, since only token fields are ever sealed.
    qqSdkExtension->autoLogin(
        [callback](const rt::Value& value) {
            if (!present(value)) return;
            auto& vo = LoginModel::e.loginvo;
            vo.userID = LoginVO::textOrNull(value.get(u"openid"));
            vo.openKey = LoginVO::textOrNull(value.get(u"access_token"));
            if (callback) callback();
        },
        record.get(u"openid"), *token, record.get(u"expires_in"));
}

void QQSdkManage::logout() {
    if (qqSdkExtension) qqSdkExtension->logout();
    // The record is emptied even when there is no adapter to log out.
    LocalStoreManager::saveValue(localDataKey, rt::Value::null());
}

void QQSdkManage::vibrate(std::int32_t seconds) {
    if (qqSdkExtension) qqSdkExtension->vibrate(seconds);
}

}  // namespace pelmo
