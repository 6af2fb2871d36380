/*
 * Default actions for a platform's host: presses go through the stage's pointer input, while page
 * checks and scripts use the views the subclass lists.
 */
#include "runtime/automation/automation_host.h"

#include "runtime/display/stacking.h"
#include "runtime/display/stage.h"

namespace rt {

void AutomationHost::click(Point p) {
    Stage& s = stage();
    guarded([&] { s.pointerMove(p.x, p.y); });
    guarded([&] { s.pointerDown(p.x, p.y); });
    guarded([&] { s.pointerUp(p.x, p.y); });
}

std::string AutomationHost::unpressable(const DisplayObject& node, Point p) {
    Stage& s = stage();
    // The far edges are outside: on a stage 800 wide, x = 799 passes and 800 does not.
    if (!(p.x >= 0 && p.y >= 0 && p.x < s.stageWidth() && p.y < s.stageHeight()))
        return "it lies outside the window";
    for (auto* v : pages()) {
        if (!v->attached() || !v->viewport().contains(p)) continue;
        auto at = v->standIn();
        if (!at || at->stage() != &s || !drawnAfter(node, *at)) return "the page covers it";
    }
    return {};
}

void AutomationHost::eval(const String& script, std::function<void(ScriptResult)> done) {
    auto views = pages();
    if (views.empty()) return done({"", "no web view"});
    views.back()->evaluate(script, std::move(done));
}

void AutomationHost::quit() {
    // The posted task holds the platform, not this host, so it can outlive the host.
    Platform* p = &platform_;
    p->clock().post([p] { p->requestQuit(); });
}

}  // namespace rt
