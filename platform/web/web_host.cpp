/*
 * Carries automation requests to the page's platform and lists its live frame views.
 */
#include "platform/web/web_host.h"

#include "platform/web/web_view.h"

namespace rt::web {

void WebHost::setNetwork(std::vector<NetworkInterface> interfaces) {
    // Set before the announcement, so that whoever asks the device during it gets the new list.
    platform_.device().setInterfaces(std::move(interfaces));
    platform_.announceNetworkChange();
}

void WebHost::screenshot(const std::string&, std::function<void(std::string)> done) {
    done("a page cannot write a picture of itself to a file: take it through the browser");
}

std::vector<WebView*> WebHost::pages() {
    std::vector<WebView*> out;
    for (auto* v : FrameView::live()) out.push_back(v);
    return out;
}

}  // namespace rt::web
