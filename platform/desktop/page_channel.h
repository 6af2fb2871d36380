// The page channel of a desktop web view: WebKit's script message handler with a reply, registered in a
// script world of its own. Only the channel's own script runs in that world, and WebKit puts it, with the
// page side, only into top-level pages at the addresses it is given (the application's own pages): a
// foreign page, a frame and a document served as data have no way to the handler at all. The page side, in
// the page's own world, reaches the channel's script through events on the document (see PageApi's
// page script).
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::desktop {

class PageChannel {
public:
    using Receive = std::function<void(const String& text, PageReply reply)>;

    // `pages`: the address prefixes of the application's own pages ("pelmo://app/game/", …).
    PageChannel(WebKitWebView* view, const String& pageSide, const std::vector<std::string>& pages,
                Receive receive);
    ~PageChannel();
    PageChannel(const PageChannel&) = delete;
    PageChannel& operator=(const PageChannel&) = delete;

    // The script world the channel's script runs in.
    static constexpr const char* kWorld = "pelmo-page-channel";
    // A script for that world handing `text` to the page side; its result tells whether a page with the
    // channel was there to take it.
    static std::string pushScript(const String& text);

private:
    static gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer data);

    WebKitUserContentManager* manager_ = nullptr;
    WebKitUserScript* channelScript_ = nullptr;
    WebKitUserScript* pageScript_ = nullptr;
    bool registered_ = false;
    Receive receive_;
};

}  // namespace rt::desktop
