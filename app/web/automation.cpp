/*
 * Answers JSON requests from the page's script by running a named function from a fixed table. A
 * request enters through the embind export, is parsed and looked up by its call text, and runs
 * with its arguments list; answer() then turns the result or the error into JSON. Until
 * enableAutomation has stored a pointer, every request is answered with an error.
 */
#include "app/web/automation.h"

#include <emscripten/bind.h>

#include <functional>
#include <map>

#include "pelmo/Pelmo.h"
#include "pelmo/config/GameConfig.h"
#include "pelmo/lib/util/PageScriptUtil.h"
#include "pelmo/system/JavaScript.h"
#include "pelmo/system/URLManage.h"
#include "runtime/display/stage.h"
#include "runtime/value/json.h"

namespace app::web {

namespace {

// Address of the caller's shared_ptr, not a copy of it, so an application created after
// enableAutomation is seen too. The variable pointed to must outlive the last request. Null means
// automation is off.
std::shared_ptr<pelmo::Pelmo>* g_app = nullptr;

using Operation = std::function<rt::Value(const rt::List&)>;

// Past the end of the list, text() gives an empty string and arg() a default value, so the table's
// functions can read a position without checking the count.
rt::String text(const rt::List& a, std::size_t i) { return i < a.size() ? a[i].toString() : rt::String(); }
rt::Value arg(const rt::List& a, std::size_t i) { return i < a.size() ? a[i] : rt::Value(); }

rt::Value state() {
    auto web = std::make_shared<rt::Record>();
    // Not null here, because handleAutomation refuses requests while g_app is null. The
    // application behind it may still be missing, so app is tested as well.
    const auto& app = *g_app;
    bool exists = app && app->webView;
    web->set(u"exists", exists);
    web->set(u"attached", exists && app->webView->view()->attached());
    web->set(u"visible", exists && app->webView->visible());
    web->set(u"url", exists ? rt::Value(app->webView->location()) : rt::Value(nullptr));
    // Being on a stage is what counts: a bg that exists but has been taken off the stage reports
    // false.
    bool loading = app && app->bg && app->bg->stage() != nullptr;
    return rt::Value::record({{u"webView", rt::Value(web)}, {u"loadingScreen", loading}});
}

const std::map<std::string, Operation>& operations() {
    // Built on the first request and kept from then on, so iterators into it stay valid between
    // calls.
    static const std::map<std::string, Operation> table = {
        {"state", [](const rt::List&) { return state(); }},
        {"URLManage.isRegister", [](const rt::List&) { return rt::Value(pelmo::URLManage::isRegister()); }},
        {"URLManage.getValue",
         [](const rt::List& a) { return rt::Value(pelmo::URLManage::getValue(text(a, 0))); }},
        {"URLManage.getRegisterURL",
         [](const rt::List&) { return rt::Value(pelmo::URLManage::getRegisterURL()); }},
        {"GameConfig.platform",
         [](const rt::List& a) {
             // Reads and writes through one name: with an argument the value is assigned first,
             // and either way the current one is returned. The arguments [3] set platform to 3 and
             // answer 3.
             if (!a.empty()) pelmo::GameConfig::platform = a[0].toInt32();
             return rt::Value(double(pelmo::GameConfig::platform));
         }},
        {"JavaScript.shareToPy",
         [](const rt::List& a) {
             // Splits off the first argument and passes the others as a list: [5,"a","b"] becomes
             // 5 and ["a","b"]. With no arguments the offset must be 0, since begin() + 1 would
             // lie past end().
             pelmo::JavaScript::shareToPy(arg(a, 0).toInt32(),
                                          rt::List(a.begin() + (a.empty() ? 0 : 1), a.end()));
             return rt::Value();
         }},
        {"JavaScript.shareWeiBo",
         [](const rt::List& a) {
             pelmo::JavaScript::shareWeiBo(arg(a, 0).toInt32(), text(a, 1), text(a, 2));
             return rt::Value();
         }},
        {"JavaScript.savePhoto",
         [](const rt::List& a) {
             pelmo::JavaScript::savePhoto(text(a, 0), text(a, 1), text(a, 2));
             return rt::Value();
         }},
        {"JavaScript.getURL", [](const rt::List&) { return rt::Value(pelmo::JavaScript::getURL()); }},
        {"JavaScript.getDomain", [](const rt::List&) { return rt::Value(pelmo::JavaScript::getDomain()); }},
        {"JavaScript.getTime",
         [](const rt::List&) { return rt::Value(double(pelmo::JavaScript::getTime())); }},
        {"JavaScript.isHaveWebJS",
         [](const rt::List&) { return rt::Value(pelmo::JavaScript::isHaveWebJS()); }},
        {"JavaScript.getBrowserType",
         [](const rt::List&) { return rt::Value(pelmo::JavaScript::getBrowserType()); }},
        {"JavaScript.getpageEncoding",
         [](const rt::List&) { return rt::Value(pelmo::JavaScript::getpageEncoding()); }},
        {"PageScriptUtil.call",
         [](const rt::List& a) { return pelmo::PageScriptUtil::call(text(a, 0), arg(a, 1)); }},
        {"PageScriptUtil.canCall",
         [](const rt::List& a) { return rt::Value(pelmo::PageScriptUtil::canCall(text(a, 0), arg(a, 1))); }},
        {"PageScriptUtil.callByParameters",
         [](const rt::List& a) {
             // The same split as for shareToPy, with a text in front: ["f",1,2] passes "f" and
             // [1,2].
             return pelmo::PageScriptUtil::callByParameters(
                 text(a, 0), rt::List(a.begin() + (a.empty() ? 0 : 1), a.end()));
         }},
    };
    return table;
}

std::string answer(bool ok, const rt::Value& v) {
    // JSON has no undefined, so it is written as null and the key stays present. Operations that
    // return nothing therefore answer {"ok":true,"result":null}.
    return rt::stringifyUtf8(rt::Value::record(
        {{u"ok", ok}, {ok ? u"result" : u"error", v.isUndefined() ? rt::Value::null() : v}}));
}

}  // namespace

void enableAutomation(std::shared_ptr<pelmo::Pelmo>* app) { g_app = app; }

std::string handleAutomation(const std::string& request) {
    if (!g_app)
        return answer(false,
                      rt::Value(u"automation is off: set window.PELMO_AUTOMATION before pelmo.js loads"));
    auto parsed = rt::parseJsonUtf8(request);
    if (!parsed.ok() || !parsed.value.isRecord())
        return answer(false, rt::Value(u"the request is no JSON object"));
    const std::string name = parsed.value.get(u"call").toUtf8();
    auto it = operations().find(name);
    if (it == operations().end()) return answer(false, rt::Value(rt::fromUtf8("unknown call: " + name)));
    rt::Value args = parsed.value.get(u"arguments");
    // An exception derived from std::exception becomes an ok:false answer instead of leaving
    // through the binding. Arguments that are absent or no list count as an empty list.
    try {
        return answer(true, it->second(args.isList() ? args.asList() : rt::List{}));
    } catch (const std::exception& e) {
        return answer(false, rt::Value(rt::fromUtf8(e.what())));
    }
}

}  // namespace app::web

EMSCRIPTEN_BINDINGS(pelmo_web_automation) {
    emscripten::function("pelmoAutomation", &app::web::handleAutomation);
}
