/*
 * Carries out the game's requests to the hosting page. A request names a page function and passes
 * values, or sends script source composed here; text placed inside such source must go through
 * scriptString() first. Wheel movements come the other way, through a callback that init()
 * registers and JavaScripeDispatcher passes on. The frame calls do not reach the page at all: they
 * run or empty JavaScriptAction's queue.
 */
#include "pelmo/system/JavaScript.h"

#include <memory>

#include "pelmo/config/GameConfig.h"
#include "pelmo/lib/util/PageScriptUtil.h"
#include "pelmo/system/JavaScripeDispatcher.h"
#include "pelmo/system/JavaScriptAction.h"
#include "pelmo/system/URLManage.h"
#include "runtime/platform/platform.h"

namespace pelmo {

namespace {

// The operations that use the page interface directly report a missing page as an error, as the
// interface itself reports a refusal.
rt::PageScript& page() {
    rt::PageScript* p = rt::platform().pageScript();
    if (!p) throw rt::Error("there is no hosting page to call");
    return *p;
}

rt::Value evalInPage(const char16_t* expression) { return page().call(u"eval", {rt::Value(expression)}); }

// "" without a page, "null" when the call fails or answers nothing.
rt::String pageText(const rt::String& expression) {
    // PageScriptUtil::call answers absent both for a missing page and for a failed call, so the
    // page is tested first to keep the two results apart.
    if (!rt::platform().pageScript()) return u"";
    rt::Value v = PageScriptUtil::call(expression);
    return v.isNullish() ? rt::String(u"null") : v.toString();
}

}  // namespace

// Works through the text one character at a time and appends to a separate string, so a backslash
// added as an escape is not escaped again. The text it's becomes 'it\'s', with the outer quotes
// included in the result.
rt::String JavaScript::scriptString(const rt::String& text) {
    rt::String out = u"'";
    for (char16_t c : text) {
        switch (c) {
            case u'\\':
                out += u"\\\\";
                break;
            case u'\'':
                out += u"\\'";
                break;
            case u'"':
                out += u"\\\"";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            // Script engines may treat this separator and the next one as line ends, which would
            // break a quoted string in two if they were left raw.
            case u'\u2028':
                out += u"\\u2028";
                break;
            case u'\u2029':
                out += u"\\u2029";
                break;
            default:
                out += c;
        }
    }
    return out + u"'";
}

void JavaScript::init() {
    page().addCallback(u"mouseWheel", [](const rt::List& args) -> rt::Value {
        // A call without arguments still emits an event, with delta 0; the test also keeps args[0]
        // from being read in an empty list.
        JavaScripeDispatcher::instance.setMouseWheel(args.empty() ? 0 : args[0].toInt32());
        return {};
    });
}

void JavaScript::inviteBack(const rt::Value& list) { PageScriptUtil::call(u"inviteBack", list); }
void JavaScript::writeLog(const rt::String& text) { PageScriptUtil::call(u"writeLog", text); }
void JavaScript::showAlert(const rt::String& message) { PageScriptUtil::call(u"alert", message); }
bool JavaScript::isHaveWebJS() { return PageScriptUtil::canCall(u"stopRunTimer"); }
void JavaScript::activateIn() { PageScriptUtil::call(u"stopRunTimer"); }
void JavaScript::activateOut() { PageScriptUtil::call(u"startRunTimer"); }
void JavaScript::setTime(std::uint32_t time) { PageScriptUtil::call(u"setTime", time); }

std::uint32_t JavaScript::getTime() {
    if (!rt::platform().pageScript()) return 0;
    return PageScriptUtil::call(u"function(){return getTime();}").toUint32();
}

rt::String JavaScript::getURL() { return pageText(u"function(){return location.href;}"); }
rt::String JavaScript::getDomain() { return pageText(u"function(){return window.location.host;}"); }
void JavaScript::refurbish() { PageScriptUtil::call(u"function reload(){location.reload();}"); }
void JavaScript::reload() { PageScriptUtil::call(u"reload"); }

void JavaScript::loadRegisterURL() {
    // The address becomes part of the script's source. Unescaped, a quote in it would end the
    // string early and the page could not run the script.
    PageScriptUtil::call(u"function(){document.location.href=" + scriptString(URLManage::getRegisterURL()) +
                         u";}");
}

void JavaScript::addFavorite(const rt::String& url, const rt::String& title) {
    const rt::String u = scriptString(url), t = scriptString(title);
    // The two browser interfaces take their arguments in opposite order: addFavorite wants address
    // then title, addPanel title then address. A browser that has neither does nothing.
    const rt::String script = u"function(){if(document.all){window.external.addFavorite(" + u + u"," + t +
                              u");}else if(window.sidebar){window.sidebar.addPanel(" + t + u"," + u +
                              u",'');}}";
    rt::platform().debugLog(rt::toUtf8(script));
    PageScriptUtil::call(script);
}

rt::String JavaScript::getpageEncoding() {
    rt::Value v = evalInPage(u"document.charset");
    // The second property is asked for only when the first gives an empty or absent answer. Both
    // questions go through page(), so a missing page throws instead of giving "NONE".
    if (!v.toBoolean()) v = evalInPage(u"document.characterSet");
    if (!v.toBoolean()) return u"NONE";
    rt::String name = v.toString();
    // Shifts only a to z: in "utf-8" the u is 20 places after a and becomes U, 20 places after A,
    // while the hyphen and the digit stay, giving "UTF-8".
    for (auto& c : name)  // charset names are ASCII
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return name;
}

rt::String JavaScript::getBrowserType() {
    rt::Value v = evalInPage(u"navigator.userAgent");
    return v.toBoolean() ? v.toString() : rt::String(u"NONE");
}

void JavaScript::openHomePage(const rt::String& id) { PageScriptUtil::call(u"toFriendHome", id); }
void JavaScript::invateFriend() { PageScriptUtil::call(u"inviteFriend"); }
void JavaScript::fullScreen() { PageScriptUtil::call(u"fullScreen"); }

void JavaScript::shareToPy(std::int32_t type, const rt::List& other) {
    // The further arguments are copied into a list of their own, so the record does not depend on
    // the caller's list staying alive or unchanged.
    PageScriptUtil::call(u"shareToPy", rt::Value::record({{u"type", type},
                                                          {u"to", GameConfig::platform == 2 ? u"qzone" : u""},
                                                          {u"other", std::make_shared<rt::List>(other)}}));
}

void JavaScript::shareWeiBo(std::int32_t type, const rt::String& pic, const rt::String& words,
                            std::function<void()>) {
    PageScriptUtil::call(u"shareWeiBo",
                         rt::Value::record({{u"type", type}, {u"pic", pic}, {u"words", words}}));
}

void JavaScript::savePhoto(const rt::String& title, const rt::String& desc, const rt::String& img) {
    PageScriptUtil::call(u"savePhoto",
                         rt::Value::record({{u"title", title}, {u"desc", desc}, {u"img", img}}));
}

void JavaScript::addCallBackFun(const rt::String& name, PageFunction fn) {
    PageScriptUtil::addCallback(name, std::move(fn));
}

rt::Value JavaScript::callFunByName(const rt::String& name, const rt::Value& value) {
    // Because of the truth test, a false passed here reaches the page as the absent value, not as
    // false.
    return PageScriptUtil::call(name, value.toBoolean() ? value : rt::Value());
}

void JavaScript::reloadRes(const rt::String& url, PageFunction completion) {
    // Registered before the request is sent, so that the name already exists if the page reports
    // back during the call.
    PageScriptUtil::addCallback(u"reloadRes", std::move(completion));
    PageScriptUtil::call(u"reloadRes", url);
}

// One call runs the queued actions once; nothing here repeats it for each frame. The actions stay
// queued for the next call until they are removed or onEnterFrameStop() empties the queue.
void JavaScript::onEnterFrameStart() { JavaScriptAction::e.start(); }
void JavaScript::onEnterFrameStop() { JavaScriptAction::e.stop(); }

}  // namespace pelmo
