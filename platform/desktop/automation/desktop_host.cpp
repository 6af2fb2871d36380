#include "platform/desktop/automation/desktop_host.h"

#include "platform/desktop/web_view.h"
#include "platform/desktop/window.h"
#include "runtime/display/stacking.h"
#include "runtime/display/stage.h"

namespace rt::desktop {

void DesktopHost::click(Point p) {
    Stage& s = platform_.stage();
    guarded([&] { s.pointerMove(p.x, p.y); });
    guarded([&] { s.pointerDown(p.x, p.y); });
    guarded([&] { s.pointerUp(p.x, p.y); });
}

std::string DesktopHost::unpressable(const DisplayObject& node, Point p) {
    Stage& s = platform_.stage();
    if (!(p.x >= 0 && p.y >= 0 && p.x < s.stageWidth() && p.y < s.stageHeight()))
        return "it lies outside the window";
    for (auto* v : platform_.window().webViews()) {
        if (!v->attached() || v->disposed() || !v->viewport().contains(p)) continue;
        auto at = v->standIn();
        if (!at || at->stage() != &s || !drawnAfter(node, *at)) return "the page covers it";
    }
    return {};
}

void DesktopHost::setNetwork(std::vector<NetworkInterface> interfaces) {
    platform_.device().setInterfaces(std::move(interfaces));
    platform_.announceNetworkChange();
}

void DesktopHost::eval(const String& script, std::function<void(ScriptResult)> done) {
    const auto& views = platform_.window().webViews();
    if (views.empty()) return done({"", "no web view"});
    views.back()->evaluate(script, std::move(done));
}

void DesktopHost::screenshot(const std::string& file, std::function<void(std::string)> done) {
    platform_.window().screenshot(file, std::move(done));
}

void DesktopHost::quit() {
    DesktopPlatform* p = &platform_;
    p->clock().post([p] { p->requestQuit(); });
}

}  // namespace rt::desktop
