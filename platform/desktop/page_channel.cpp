/*
 * Carries text between a web page and the host through WebKit's message handler with a reply. The
 * constructor registers the handler and adds two scripts: the channel's, in kWorld, and the page
 * side, in the page's world, which talk through the document events pelmo:out and pelmo:in. A
 * page's message reaches onMessage, which gives receive_ the text and a callback to answer with,
 * now or later. Notices from the host go the other way, through the script that pushScript builds.
 */
#include "platform/desktop/page_channel.h"

#include <memory>
#include <utility>

#include "platform/desktop/gobj.h"
#include "runtime/value/json.h"

namespace rt::desktop {

namespace {

// The same name is written out in the signal's detail and in the channel's script; all three must
// change together.
constexpr const char* kHandler = "pelmo";

// The channel's own script, in its world: the page side's messages to the handler, each answer and each of
// the host's notices back to the page side, as document events.
constexpr const char* kChannelScript = R"JS((function (win, doc) {
    'use strict';
    var port = win.webkit.messageHandlers.pelmo;
    function answer(id, text) {
        doc.dispatchEvent(new CustomEvent('pelmo:in', { detail: id + '\n' + text }));
    }
    doc.addEventListener('pelmo:out', function (e) {
        var d = e.detail;
        var at = typeof d === 'string' ? d.indexOf('\n') : -1;
        if (at < 1) return;
        var id = d.slice(0, at);
        port.postMessage(d.slice(at + 1)).then(function (r) {
            answer(id, String(r));
        }, function (err) {
            answer(id, JSON.stringify({ error: { name: 'Error', message: 'Pelmo: no answer from the host: ' + String(err && err.message || err) } }));
        });
    });
    function announce() {
        answer('0', '{"channel":1}');
    }
    doc.addEventListener('pelmo:probe', announce);
    win.__pelmoChannelPush = function (text) {
        answer('0', text);
        return true;
    };
    announce();
})(window, document);)JS";

// Holds WebKit's reply until the host answers; a message the host never answers is answered empty.
class Reply {
public:
    // Both references are held so that the host can answer after the signal handler has returned.
    Reply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~Reply() {
        // Without this the page's promise would stay pending when the host drops the callback
        // unused.
        if (reply_) send("{}");
        g_object_unref(context_);
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    void send(std::string_view text) {
        // Only the first answer counts: reply_ is null after it, and later calls do nothing.
        if (!reply_) return;
        // Passed with its length, since a string_view need not end in a zero byte.
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

std::vector<std::string> patterns(const std::vector<std::string>& pages) {
    std::vector<std::string> out;
    for (const auto& p : pages) out.push_back(p + "*");
    return out;
}

WebKitUserScript* userScript(const std::string& source, const char* world,
                             const std::vector<std::string>& allow) {
    std::vector<const char*> list;
    for (const auto& a : allow) list.push_back(a.c_str());
    // WebKit expects a null-terminated array. The pointers before it belong to allow, which
    // outlives the call.
    list.push_back(nullptr);
    // No world means the page's own, where the script shares globals with the page's code.
    if (!world)
        return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, list.data(), nullptr);
    return webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, list.data(),
                                            nullptr);
}

}  // namespace

PageChannel::PageChannel(WebKitWebView* view, const String& pageSide, const std::vector<std::string>& pages,
                         Receive receive)
    : receive_(std::move(receive)) {
    // An own reference, so that the destructor can still undo everything if the view has gone
    // first.
    manager_ = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
    // Connected before the handler is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(manager_, "script-message-with-reply-received::pelmo",
                     G_CALLBACK(&PageChannel::onMessage), this);
    registered_ =
        webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandler, kWorld);
    if (!registered_) {
        if (rt::Platform::installed())
            rt::platform().debugLog("web view: the page channel's handler could not be registered");
        return;
    }
    // No page of ours is served yet: nothing gets the page side.
    if (pages.empty()) return;
    const auto allow = patterns(pages);
    // The channel's script first, so that it is there when the page side starts (both also find each other
    // the other way round).
    channelScript_ = userScript(kChannelScript, kWorld, allow);
    pageScript_ = userScript(toUtf8(pageSide), nullptr, allow);
    webkit_user_content_manager_add_script(manager_, channelScript_);
    webkit_user_content_manager_add_script(manager_, pageScript_);
}

PageChannel::~PageChannel() {
    // The manager may outlive this object, and its signal carries a bare pointer to it.
    g_signal_handlers_disconnect_by_data(manager_, this);
    if (registered_)
        webkit_user_content_manager_unregister_script_message_handler(manager_, kHandler, kWorld);
    for (WebKitUserScript* s : {channelScript_, pageScript_}) {
        // Both are null when the constructor returned early.
        if (!s) continue;
        webkit_user_content_manager_remove_script(manager_, s);
        webkit_user_script_unref(s);
    }
    g_object_unref(manager_);
}

gboolean PageChannel::onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
    auto* self = static_cast<PageChannel*>(data);
    // Made before the type check, so that the early return is answered by the Reply's destructor.
    auto held = std::make_shared<Reply>(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) return TRUE;  // not the channel script's: answered empty
    GChars text(jsc_value_to_string(value));
    // Copies of the callback share one Reply. When the last is gone without an answer, also after
    // receive_ has thrown, the page gets "{}".
    PageReply answer = [held](const String& t) { held->send(toUtf8(t)); };
    rt::guarded([&] { self->receive_(fromUtf8(text ? text.get() : ""), answer); });
    // TRUE tells WebKit that the reply is taken care of, even if it comes later.
    return TRUE;
}

std::string PageChannel::pushScript(const String& text) {
    // As JSON the text becomes a quoted, escaped literal, so quotes and line breaks in it cannot
    // end the string. The typeof test gives false where the channel's script has not run, instead
    // of a ReferenceError.
    return "typeof __pelmoChannelPush === 'function' ? __pelmoChannelPush(" +
           rt::stringifyUtf8(rt::Value(text)) + ") : false";
}

}  // namespace rt::desktop
