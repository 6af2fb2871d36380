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

// The page writes a record one byte per character when its characters are all up to U+00FF, and as
// UTF-8 otherwise. Bytes that form UTF-8 are read as UTF-8 (so is a text the page made UTF-8 itself);
// any others are the characters the page sent, one per byte, so nothing of them is lost. The values are
// read from the bytes straight, with no text of the whole record in between.
rt::JsonParse readRecord(const std::string& bytes) {
    return rt::isUtf8(bytes) ? rt::parseJsonUtf8(bytes) : rt::parseJsonLatin1(bytes);
}

// Equal texts, in a time that does not depend on where they first differ.
bool sameSecret(rt::StringView a, rt::StringView b) {
    const std::size_t n = a.size() > b.size() ? a.size() : b.size();
    // The difference in length counts too: without it, a text and the same text with a zero
    // character added would compare equal.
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
        // The key depends on the function name alone, so a later call of the same function with a
        // callback replaces this one. The entry stays after an answer.
        _callBacks[name] =
            std::make_shared<const HostFunction>([cb = std::move(callback)](const rt::List& answer) {
                cb(answer.empty() ? rt::Value() : answer.front());
                return rt::Value();
            });
        record->put(u"callBack", std::move(name));
    }
    auto json = rt::stringify(rt::Value(std::move(record)));
    rt::String script = u"CorlithBridge.doCall('";
    // The Base64 alphabet has no quote or backslash, so whatever the names and arguments hold, the
    // record cannot end the quoted script text early.
    script += Base64::encodeString(json.text);
    script += u"')";
    send(std::move(script));
}

void CorlithBridgeExternal::send(rt::String script) {
    if (_handling > 0) {
        // Held scripts are joined with ";" because they run as a single script.
        if (!_held.empty()) _held += u';';
        _held += script;
        return;
    }
    _view(u"javascript:" + script);
}

bool CorlithBridgeExternal::isPageToken(rt::StringView candidate) const {
    // With no page token set, no candidate matches, not even an empty one.
    return !_pageToken.empty() && sameSecret(candidate, _pageToken);
}

bool CorlithBridgeExternal::tokenMatches(const rt::Value& record) const {
    if (_pageToken.empty()) return true;
    const rt::Value* token = record.asRecord().find(u"token");
    return token && token->isString() && sameSecret(token->asString(), _pageToken);
}

void CorlithBridgeExternal::parseCallBack(rt::StringView text) {
    const rt::JsonParse parsed = readRecord(Base64::decode(text));
    handleRecord(parsed);
}

void CorlithBridgeExternal::parseCallBack(rt::String&& address, std::size_t from) {
    rt::JsonParse parsed;
    {
        const std::string bytes = Base64::decode(rt::StringView(address).substr(from));
        rt::String().swap(address);
        parsed = readRecord(bytes);
    }
    handleRecord(parsed);
}

void CorlithBridgeExternal::handleRecord(const rt::JsonParse& parsed) {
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

    const std::string about = "CorlithBridgeExternal: page message for \"" +
                              rt::toUtf8(rt::StringView(method->asString()).substr(0, 200)) + "\" ";
    if (const rt::Value* size = fields.find(u"tooLarge")) {
        rt::platform().debugLog(about + "refused: " + std::to_string(std::int64_t(size->toNumber())) +
                                " characters, over the limit of " + std::to_string(MAX_MESSAGE));
        return;
    }
    // The page could not write the record (a cycle, a BigInt); it announces the call with its error.
    if (const rt::Value* error = fields.find(u"encodeError")) {
        rt::platform().debugLog(about + "not sent: the page could not write its record: " +
                                rt::toUtf8(rt::StringView(error->toString()).substr(0, 300)));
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
