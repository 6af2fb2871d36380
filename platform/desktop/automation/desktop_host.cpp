/*
 * Forwards automation requests to the desktop platform: network lists go to its device, while
 * screenshots, live pages and frame figures come from its window.
 */
#include "platform/desktop/automation/desktop_host.h"

#include "platform/desktop/web_view.h"
#include "platform/desktop/window.h"

namespace rt::desktop {

void DesktopHost::setNetwork(std::vector<NetworkInterface> interfaces) {
    platform_.device().setInterfaces(std::move(interfaces));
    // setInterfaces only stores the list, so the announcement must follow it for listeners to read
    // the new one.
    platform_.announceNetworkChange();
}

void DesktopHost::screenshot(const std::string& file, std::function<void(std::string)> done) {
    platform_.window().screenshot(file, std::move(done));
}

// Borrowed pointers; views already disposed are left out.
std::vector<WebView*> DesktopHost::pages() {
    std::vector<WebView*> out;
    for (auto* v : platform_.window().webViews())
        if (!v->disposed()) out.push_back(v);
    return out;
}

Value DesktopHost::frames() {
    auto& window = platform_.window();
    // As a double, the count stays exact up to 2^53.
    return Value::record({{u"count", double(window.framesRun())}, {u"timer", window.frameTimerOn()}});
}

}  // namespace rt::desktop
