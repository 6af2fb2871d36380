#include "pelmo/bridge/CorlithBridgeExternal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "pelmo/bridge/Base64.h"
#include "pelmo/lib/util/TraceUtil.h"
#include "runtime/platform/platform.h"
#include "runtime/value/json.h"

namespace pelmo {

namespace {

void dropped(std::string_view why) {
    std::string line = "CorlithBridgeExternal: page message dropped: ";
    line += why;
    rt::Platform::current().debugLog(line);
}

rt::String oneCharPerByte(const std::string& bytes) {
    rt::String out(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
    return out;
}

// Equal texts, in a time that does not depend on where they first differ.
bool sameSecret(rt::StringView a, rt::StringView b) {
    const std::size_t n = a.size() > b.size() ? a.size() : b.size();
    unsigned diff = a.size() ^ b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = i < a.size() ? a[i] : 0;
        const char16_t y = i < b.size() ? b[i] : 0;
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

}  // namespace

CorlithBridgeExternal::CorlithBridgeExternal(ScriptSink view) : _view(std::move(view)) {}

void CorlithBridgeExternal::addCallback(const rt::String& name, HostFunction callback) {
    _callBacks[name] = std::make_shared<const HostFunction>(std::move(callback));
}

std::shared_ptr<const HostFunction> CorlithBridgeExternal::hostFunction(const rt::String& name) const {
    auto found = _callBacks.find(name);
    return found == _callBacks.end() ? nullptr : found->second;
}

void CorlithBridgeExternal::call(const rt::String& functionName, PageCallback callback, rt::List args) {
    auto record = std::make_shared<rt::Record>();
    record->put(u"method", functionName);
    record->put(u"arguments", std::make_shared<rt::List>(std::move(args)));
    if (callback) {
        rt::String name(METHOD_MARK);
        name += functionName;
        _callBacks[name] =
            std::make_shared<const HostFunction>([cb = std::move(callback)](const rt::List& answer) {
                cb(answer.empty() ? rt::Value() : answer.front());
                return rt::Value();
            });
        record->put(u"callBack", std::move(name));
    }
    auto json = rt::stringify(rt::Value(std::move(record)));
    rt::String script = u"CorlithBridge.doCall('";
    script += Base64::encodeString(json.text);
    script += u"')";
    send(std::move(script));
}

void CorlithBridgeExternal::send(rt::String script) {
    if (_handling > 0) {
        if (!_held.empty()) _held += u';';
        _held += script;
        return;
    }
    _view(u"javascript:" + script);
}

bool CorlithBridgeExternal::isPageToken(rt::StringView candidate) const {
    return !_pageToken.empty() && sameSecret(candidate, _pageToken);
}

bool CorlithBridgeExternal::tokenMatches(const rt::Value& record) const {
    if (_pageToken.empty()) return true;
    const rt::Value* token = record.asRecord().find(u"token");
    return token && token->isString() && sameSecret(token->asString(), _pageToken);
}

void CorlithBridgeExternal::parseCallBack(rt::StringView text) {
    const std::string bytes = Base64::decode(text);
    // The page's encoder writes one byte per character (up to U+00FF): bytes that are not UTF-8 are the
    // characters the page sent, read back one per byte, so nothing of them is lost.
    // Plain ASCII, the usual record, is read as it stands; anything else is decoded first.
    unsigned char seen = 0;
    for (const char b : bytes) seen |= static_cast<unsigned char>(b);
    rt::JsonParse parsed;
    if (seen < 0x80) {
        parsed = rt::parseJsonUtf8(bytes);
    } else {
        auto text16 = rt::fromUtf8Strict(bytes);
        if (!text16) text16 = oneCharPerByte(bytes);
        parsed = rt::parseJson(*text16);
    }
    if (!parsed) return dropped("not JSON");
    const rt::Value& record = parsed.value;
    if (!record.isRecord()) return dropped("not a call record");
    const rt::Record& fields = record.asRecord();
    const rt::Value* method = fields.find(u"method");
    if (!method || !method->isString()) return dropped("method is not a text");
    const rt::Value* args = fields.find(u"arguments");
    if (args && !args->isList()) return dropped("arguments is not a list");
    const rt::Value* callBack = fields.find(u"callBack");
    if (callBack && !callBack->isString()) return dropped("callBack is not a text");
    if (!tokenMatches(record)) return dropped("page token missing or wrong");
    // The page runs an answer's name as a function of its own global object unless the name is marked
    // as one of its callbacks: a sender may name only callbacks, never any function of the page.
    if (callBack && !rt::StringView(callBack->asString()).starts_with(METHOD_MARK))
        return dropped("callBack is not a callback name");

    // The page sends its next message once this one is confirmed, whatever happens to it here. The
    // confirmation leaves last, together with what the host function sent.
    struct Receipt {
        CorlithBridgeExternal& codec;
        const rt::Value* seq;
        Receipt(CorlithBridgeExternal& c, const rt::Value* s) : codec(c), seq(s) { ++codec._handling; }
        ~Receipt() {
            --codec._handling;
            if (seq && seq->isNumber()) {
                const double n = seq->asNumber();
                if (n >= 0 && n < 9007199254740992.0 && n == double(std::int64_t(n))) {
                    if (!codec._held.empty()) codec._held += u';';
                    codec._held +=
                        u"CorlithBridge.___received(" + rt::fromUtf8(std::to_string(std::int64_t(n))) + u")";
                }
            }
            if (codec._handling == 0 && !codec._held.empty())
                codec._view(u"javascript:" + std::exchange(codec._held, {}));
        }
    } receipt{*this, fields.find(u"seq")};

    if (const rt::Value* size = fields.find(u"tooLarge")) {
        rt::platform().debugLog("CorlithBridgeExternal: page message for \"" +
                                rt::toUtf8(rt::StringView(method->asString()).substr(0, 200)) +
                                "\" refused: " + std::to_string(std::int64_t(size->toNumber())) +
                                " characters, over the limit of " + std::to_string(MAX_MESSAGE));
        return;
    }

    TraceUtil::traces(u"_serializeObject =>", *method);
    auto found = _callBacks.find(method->asString());
    if (found == _callBacks.end()) {
        TraceUtil::traces(u"as未添加注册，忽略该方法！");
        return;
    }
    std::shared_ptr<const HostFunction> fn = found->second;
    static const rt::List kNone;
    rt::Value result = (*fn)(args ? args->asList() : kNone);
    if (callBack && !result.isNullish()) call(callBack->asString(), nullptr, rt::List{std::move(result)});
}

}  // namespace pelmo
