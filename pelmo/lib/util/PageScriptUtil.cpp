/*
 * Sends calls to the page through one guard, which turns a missing page or a thrown std::exception
 * into undefined. Registering a callback is guarded separately and reports its failure to the
 * debug log.
 */
#include "pelmo/lib/util/PageScriptUtil.h"

#include <exception>
#include <string>

#include "runtime/platform/platform.h"

namespace pelmo {

namespace {
rt::Value guardedCall(const rt::String& fun, const rt::List& args) {
    rt::PageScript* page = rt::platform().pageScript();
    if (!page) return {};
    try {
        return page->call(fun, args);
    } catch (const std::exception&) {
        return {};
    }
}
}  // namespace

rt::Value PageScriptUtil::call(const rt::String& fun, const rt::Value& arg) {
    return guardedCall(fun, {arg});
}

// This really runs the page function, side effects included. A function that exists but returns
// nothing also counts as not callable.
bool PageScriptUtil::canCall(const rt::String& fun, const rt::Value& arg) {
    rt::Value v = call(fun, arg);
    return !v.isUndefined() && !v.isNull();
}

rt::Value PageScriptUtil::callByParameters(const rt::String& fun, const rt::List& args) {
    // Ten arguments pass; eleven return here before the page is looked up.
    if (args.size() > kMaxParameters) return {};
    return guardedCall(fun, args);
}

void PageScriptUtil::addCallback(const rt::String& name, std::function<rt::Value(const rt::List&)> fn) {
    rt::PageScript* page = rt::platform().pageScript();
    if (!page) return;
    try {
        page->addCallback(name, std::move(fn));
    } catch (const std::exception& e) {
        rt::platform().debugLog(e.what());
    }
}

}  // namespace pelmo
