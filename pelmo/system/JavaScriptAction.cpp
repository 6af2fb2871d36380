/*
 * Keeps a list of shared action handles without duplicates and calls them in the order they were
 * added, working from a copy so that running actions may change the list.
 */
#include "pelmo/system/JavaScriptAction.h"

#include <algorithm>
#include <string>

#include "pelmo/lib/util/Holders.h"
#include "runtime/platform/platform.h"

namespace pelmo {

JavaScriptAction JavaScriptAction::e;
PELMO_RESTORE([] { JavaScriptAction::e.stop(); });

void JavaScriptAction::addFunction(const Action& fn) {
    if (std::find(cmds.begin(), cmds.end(), fn) == cmds.end()) cmds.push_back(fn);
}

void JavaScriptAction::removeFunction(const Action& fn) {
    auto it = std::find(cmds.begin(), cmds.end(), fn);
    if (it != cmds.end()) cmds.erase(it);
}

void JavaScriptAction::start() {
    const std::vector<Action> run = cmds;
    // The copied handles keep their functions alive even if removed mid-run; null handles and
    // empty functions are skipped.
    for (const auto& fn : run)
        if (fn && *fn) (*fn)();
}

void JavaScriptAction::stop() { cmds = {}; }

void JavaScriptAction::traceLength() {
    rt::platform().debugLog("剩余数组长度：" + std::to_string(cmds.size()));
}

}  // namespace pelmo
