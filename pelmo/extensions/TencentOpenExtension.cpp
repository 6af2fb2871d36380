#include "pelmo/extensions/TencentOpenExtension.h"

#include "pelmo/lib/util/Redact.h"
#include "pelmo/lib/util/TraceUtil.h"
#include "runtime/value/json.h"

namespace pelmo {

namespace {

constexpr const char16_t* kCommon = u"callCommon";
constexpr const char16_t* kQQSdk = u"callQQSdk";

bool isLoginCode(rt::StringView code) { return code == u"login" || code == u"autoLogin"; }
bool isIosLoginCode(rt::StringView code) { return code == u"ios_login" || code == u"ios_autoLogin"; }

// Gives at least one piece, even for empty text, so callers may use the first one unchecked.
// Neighbouring separators give empty pieces: "a----b" cut at "--" is "a", "" and "b". `sep` must
// not be empty, or the search would never move forward.
std::vector<rt::String> splitOn(rt::StringView text, rt::StringView sep) {
    std::vector<rt::String> pieces;
    std::size_t from = 0;
    while (true) {
        auto at = text.find(sep, from);
        if (at == rt::StringView::npos) {
            pieces.emplace_back(text.substr(from));
            return pieces;
        }
        pieces.emplace_back(text.substr(from, at - from));
        from = at + sep.size();
    }
}

// The level as a trace line may show it: a login report's tokens masked.
rt::String tracedLevel(rt::StringView code, rt::StringView level) {
    // The iOS report is plain text joined with "--", so it is cut, its first piece masked and the
    // rest joined again: "tok--id--60" keeps "--id--60". Reports with other codes, the JSON logins
    // among them, go through `redactSecrets`.
    if (isIosLoginCode(code)) {
        auto pieces = splitOn(level, u"--");
        pieces[0] = kRedacted;  // the access token comes first
        rt::String out;
        for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? u"--" : u"") + pieces[i];
        return out;
    }
    return redactSecrets(level);
}

}  // namespace

TencentOpenExtension::TencentOpenExtension() {
    contex = rt::platform().extensions().createContext(EXTENSION_ID, u"");
    // Leaving here keeps both listeners empty, which is why the destructor tests `contex` and
    // `onInvoke_` before removing anything.
    if (!contex) return;
    // Both listeners capture `this`, so they must be removed before the object is gone; the
    // destructor does that.
    onStatus_ = rt::listenerFor<rt::StatusEvent>([this](rt::StatusEvent& e) { onStatus(e); });
    contex->addEventListener(rt::StatusEvent::STATUS, onStatus_);
    onInvoke_ = rt::listenerFor<rt::InvokeEvent>([this](rt::InvokeEvent& e) { onInvoke(e); });
    rt::platform().app().addEventListener(rt::InvokeEvent::INVOKE, onInvoke_);
}

TencentOpenExtension::~TencentOpenExtension() {
    // The one adapter lives for the run; one that goes earlier (tests) stops listening.
    if (contex) contex->removeEventListener(rt::StatusEvent::STATUS, onStatus_);
    if (onInvoke_ && rt::Platform::installed())
        rt::platform().app().removeEventListener(rt::InvokeEvent::INVOKE, onInvoke_);
}

// An entry alone is not enough: a request made without a callback leaves a null pointer under its
// type, and that counts as none.
bool TencentOpenExtension::hasCallback(const rt::String& type) const {
    auto it = callBackDic.find(type);
    return it != callBackDic.end() && it->second && *it->second;
}

void TencentOpenExtension::call(const rt::String& function, rt::List args) {
    if (contex) contex->call(function, args);
}

// A missing callback is stored as null, which also replaces an older callback of the same type.
// The shared pointer gives each registration its own identity, which `onStatus` compares after
// running it.
void TencentOpenExtension::expect(const rt::String& type, Callback callBack) {
    state = type;
    callBackDic[type] = callBack ? std::make_shared<Callback>(std::move(callBack)) : nullptr;
}

// ---- device functions ------------------------------------------------------------------------------

void TencentOpenExtension::callFunction(const rt::String& type, Callback callBack, const rt::Value& param) {
    if (!contex) return;
    // Without a callback the request does not become the current one, so a later report still goes
    // to the request made before it.
    if (callBack) expect(type, std::move(callBack));
    rt::List args{rt::Value(type)};
    if (param.toBoolean()) args.push_back(param);
    call(kCommon, std::move(args));
}

void TencentOpenExtension::vibrate(std::int32_t seconds) {
    rt::List args{rt::Value(u"vibrate")};
    // Zero is left out, and the extension then gets the operation name alone.
    if (seconds != 0) args.push_back(seconds);
    call(kCommon, std::move(args));
}

void TencentOpenExtension::backBtn(Callback callBackFun, const rt::String& title, const rt::String& message,
                                   const rt::String& yes, const rt::String& no) {
    if (!contex) return;
    expect(u"clickBackBtn", std::move(callBackFun));
    rt::List args{rt::Value(u"clickBackBtn"), rt::Value(title), rt::Value(message)};
    if (!yes.empty() || !no.empty()) {
        args.push_back(yes);
        args.push_back(no);
    }
    call(kCommon, std::move(args));
}

void TencentOpenExtension::screenshot(Callback callBackFun, std::int32_t width, std::int32_t height) {
    if (!contex) return;
    expect(u"screenshot", std::move(callBackFun));
    call(kCommon, {rt::Value(u"screenshot"), rt::Value(width), rt::Value(height)});
}

void TencentOpenExtension::showTips(const rt::String& message) {
    rt::List args{rt::Value(u"showTips")};
    if (!message.empty()) args.push_back(message);
    call(kCommon, std::move(args));
}

rt::String TencentOpenExtension::openAndStop(std::int32_t key) {
    if (!contex) return u"worong";
    call(u"ShowCamera", {rt::Value(key)});
    return u"OK";
}

void TencentOpenExtension::ShowPopDialog(const rt::String& key) { call(u"ShowPopDialog", {rt::Value(key)}); }

// ---- QQ functions ----------------------------------------------------------------------------------

void TencentOpenExtension::callQQSdk(const rt::String& type, Callback callBack, const rt::Value& param) {
    if (!contex) return;
    if (callBack) expect(type, std::move(callBack));
    rt::List args{rt::Value(type)};
    if (param.toBoolean()) args.push_back(param);
    call(kQQSdk, std::move(args));
}

void TencentOpenExtension::initSDK(const rt::String& qqAppId, const rt::String& qqAppKey,
                                   const rt::String& wxAppId, const rt::String& wxAppKey) {
    // Sends the ids and keys in this fixed order and leaves `state` alone, so a pending request
    // stays current.
    call(kQQSdk, {rt::Value(u"init"), rt::Value(qqAppId), rt::Value(qqAppKey), rt::Value(wxAppId),
                  rt::Value(wxAppKey)});
}

void TencentOpenExtension::login(Callback callBack) {
    if (!contex) return;
    expect(u"login", std::move(callBack));
    call(kQQSdk, {rt::Value(u"login")});
}

void TencentOpenExtension::logout(Callback callBack) {
    if (!contex) return;
    expect(u"logout", std::move(callBack));
    call(kQQSdk, {rt::Value(u"logout")});
}

void TencentOpenExtension::autoLogin(Callback callBack, const rt::Value& openid,
                                     const rt::Value& access_token, const rt::Value& expires_in) {
    if (!contex) return;
    expect(u"autoLogin", std::move(callBack));
    // The id and the token go through as given, while `expires_in` is converted, so the extension
    // gets a number even when the caller holds it as text.
    call(kQQSdk, {rt::Value(u"autoLogin"), openid, access_token, rt::Value(expires_in.toNumber())});
}

void TencentOpenExtension::shareImage(Callback callBack, std::int32_t sharetype, const rt::String& title,
                                      const rt::String& imgUrl) {
    if (!contex) return;
    expect(u"shareImage", std::move(callBack));
    call(kQQSdk, {rt::Value(u"shareImage"), rt::Value(sharetype), rt::Value(title), rt::Value(imgUrl)});
}

void TencentOpenExtension::shareImageText(Callback callBack, std::int32_t sharetype, const rt::String& title,
                                          const rt::String& text, const rt::String& imgUrl,
                                          const rt::String& linkUrl) {
    if (!contex) return;
    expect(u"shareImageText", std::move(callBack));
    call(kQQSdk, {rt::Value(u"shareImageText"), rt::Value(sharetype), rt::Value(title), rt::Value(text),
                  rt::Value(imgUrl), rt::Value(linkUrl)});
}

// ---- reports ---------------------------------------------------------------------------------------

void TencentOpenExtension::onStatus(const rt::StatusEvent& e) {
    const rt::String& code = e.code;
    const rt::String& level = e.level;
    // Set for every report, including those with unknown codes that return early below.
    errorStr = code;
    TraceUtil::traces(code, u" ", tracedLevel(code, level));
    try {
        rt::Value value;
        if (code == u"clickBackBtn") {
            // Only the exact text "true" counts as confirmed; anything else gives false.
            value = level == u"true";
        } else if (code == u"screenshot") {
            value = level;
        } else if (isLoginCode(code)) {
            auto parsed = rt::parseJson(level);
            // The throw goes to the catch below, so the callback does not run and stays pending.
            if (!parsed) throw rt::Error(parsed.error, "SyntaxError");
            value = parsed.value;
        } else if (isIosLoginCode(code)) {
            // "tok--id--60" becomes access_token "tok", openid "id" and expires_in "60", still as
            // text. Pieces after the third are ignored, and fields without a piece are not set.
            auto pieces = splitOn(level, u"--");
            auto record = rt::Value::record();
            const char16_t* fields[] = {u"access_token", u"openid", u"expires_in"};
            for (std::size_t i = 0; i < pieces.size() && i < 3; ++i)
                record.asRecord().set(fields[i], pieces[i]);
            value = record;
        } else if (code == u"shareImage" || code == u"shareImageText") {
            // The callback learns only that the share was reported; the report's text is not
            // passed on.
            value = rt::Value();
        } else {
            return;  // "debug" and codes this adapter does not know: traced only
        }
        // The report goes to the latest request, whatever its code says.
        if (!state) return;
        // A copy, because the callback may start a new request and change `state` before the key
        // is used again for the removal.
        auto key = *state;
        auto it = callBackDic.find(key);
        // The entry is absent once a request has been answered, since `state` itself is not
        // cleared, and null when the request had no callback. The report is dropped in both cases.
        if (it == callBackDic.end() || !it->second) return;
        // This second owner keeps the function alive while it runs, even if the callback replaces
        // its own map entry, for example by logging in again.
        auto pending = it->second;
        (*pending)(value);
        // Removed after a normal return, unless the callback already registered a new one.
        it = callBackDic.find(key);
        if (it != callBackDic.end() && it->second == pending) callBackDic.erase(it);
    } catch (const std::exception& error) {
        // Reached by unreadable login JSON or by a callback that throws. The removal above is then
        // skipped, so a later report can run the same callback again.
        TraceUtil::traces(redactSecrets(rt::fromUtf8(error.what())));
    }
}

void TencentOpenExtension::onInvoke(const rt::InvokeEvent& e) {
    if (!contex) return;
    if (rt::platform().device().manufacturer().find(u"iOS") == rt::String::npos) return;
    if (e.arguments.empty() || !e.arguments[0].isString()) return;
    const rt::String& url = e.arguments[0].asString();
    if (url.rfind(u"tencent", 0) != 0) return;
    call(u"handleOpenURL", {rt::Value(url)});
}

}  // namespace pelmo
