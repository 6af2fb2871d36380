/*
 * Runs scripts and reports state for a desktop device that may have an application on it. Both
 * methods start from the shared application pointer, which may be empty; a script goes to the base
 * host's own eval when there is no page view to take it.
 */
#include "app/application_host.h"

#include "platform/desktop/window.h"

namespace app {

void ApplicationHost::eval(const rt::String& script, std::function<void(rt::ScriptResult)> done) {
    std::shared_ptr<rt::WebView> view;
    if (app_ && app_->webView) view = app_->webView->view();
    if (!view) return DesktopHost::eval(script, std::move(done));
    view->evaluate(script, std::move(done));
}

rt::Value ApplicationHost::state() {
    auto web = std::make_shared<rt::Record>();
    bool exists = app_ && app_->webView;
    web->set(u"exists", exists);
    web->set(u"attached", exists && app_->webView->view()->attached());
    web->set(u"visible", exists && app_->webView->visible());
    web->set(u"url", exists ? rt::Value(app_->webView->location()) : rt::Value(nullptr));
    // The loading screen counts as shown for as long as its object is on a stage.
    bool loading = app_ && app_->bg && app_->bg->stage() != nullptr;
    auto& window = platform_.window();
    auto frames =
        rt::Value::record({{u"count", double(window.framesRun())}, {u"timer", window.frameTimerOn()}});
    return rt::Value::record(
        {{u"webView", rt::Value(web)}, {u"loadingScreen", loading}, {u"frames", frames}});
}

}  // namespace app
