/*
 * Carries calls between the application and the page as JSON text, by function name. call sends
 * its arguments out and turns a refusal by the page into an Error, while invoke runs a function
 * stored by addCallback and turns a standard exception into a failed Answer. Empty text stands for
 * undefined in both directions.
 */
#include "platform/web/web_page_script.h"

#include "platform/web/js.h"
#include "runtime/value/json.h"

namespace rt::web {

namespace {

// JSON of a value, "" for the absent one (JSON has no undefined).
std::string plain(const Value& v) { return v.isUndefined() ? std::string() : stringifyUtf8(v); }

// Text that does not parse gives undefined too, just like empty text.
Value parsed(const std::string& json) {
    if (json.empty()) return Value();
    auto r = parseJsonUtf8(json);
    return r.ok() ? r.value : Value();
}

}  // namespace

Value WebPageScript::call(const String& functionName, const List& args) {
    emscripten::val list = emscripten::val::array();
    for (const auto& a : args) list.call<void>("push", plain(a));
    emscripten::val r = host().call<emscripten::val>("pageCall", toUtf8(functionName), list);
    if (!r[0].as<bool>())
        throw Error("the page refused the call of " + toUtf8(functionName) + ": " + r[1].as<std::string>());
    return parsed(r[1].as<std::string>());
}

void WebPageScript::addCallback(const String& functionName, std::function<Value(const List&)> fn) {
    // A second function under the same name replaces the first. It is stored before the host
    // learns the name, so a call can already find it.
    callbacks_[functionName] = std::move(fn);
    host().call<void>("pageRegister", toUtf8(functionName));
}

WebPageScript::Answer WebPageScript::invoke(const String& functionName,
                                            const std::vector<std::string>& jsonArgs) {
    auto it = callbacks_.find(functionName);
    // An empty function counts as unregistered, since calling it would throw.
    if (it == callbacks_.end() || !it->second)
        return {false, "no application function " + toUtf8(functionName)};
    List args;
    for (const auto& a : jsonArgs) args.push_back(parsed(a));
    try {
        return {true, plain(it->second(args))};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

}  // namespace rt::web
