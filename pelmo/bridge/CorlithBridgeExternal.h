// The host side of the page bridge: calls into the page by name and runs the page's calls of host
// functions. Page-to-host messages arrive as the Base64 text of a call record; host-to-page messages
// leave as "javascript:CorlithBridge.doCall('…')" addresses loaded into the view. What the host sends while
// it handles a page message (answers, calls, then the message's receipt) leaves as one address, after it:
// each address costs a round of messages between the processes, which is most of a call's time.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include "runtime/value/value.h"

namespace rt {
struct JsonParse;
}

namespace pelmo {

// A host function the page may call: the call's arguments in, the answer out (undefined: no answer).
using HostFunction = std::function<rt::Value(const rt::List& args)>;
using PageCallback = std::function<void(const rt::Value& answer)>;

class CorlithBridgeExternal {
public:
    // Where host-to-page messages go: the bridged view loads the address it is given.
    using ScriptSink = std::function<void(const rt::String& url)>;

    static constexpr rt::StringView METHOD_MARK = u"[CorlithMethod]";

    explicit CorlithBridgeExternal(ScriptSink view);

    // Sends a call to the page at once. With a callback, the page's answer runs it; a later call of the
    // same function with a callback replaces it.
    void call(const rt::String& functionName, PageCallback callback = nullptr, rt::List args = {});
    void addCallback(const rt::String& name, HostFunction callback);
    // The function registered under `name` (a host function, or one of our answer callbacks), or null.
    std::shared_ptr<const HostFunction> hostFunction(const rt::String& name) const;
    // Handles one page message, given its Base64 text. Malformed records are dropped with a log line;
    // errors raised by the host function reach the caller.
    void parseCallBack(rt::StringView text);
    // The same for the message that is `address` from `from` on, which it takes: the address is let go
    // once its Base64 is read, so a large record is never held as its address, its bytes and its values
    // at once.
    void parseCallBack(rt::String&& address, std::size_t from);

    // The per-installation value our own page scripts carry in every record. While one is set, records
    // without it (a frame of another origin inside the page) are dropped. Empty: no check.
    void setPageToken(rt::String token) { _pageToken = std::move(token); }
    // Whether `candidate` is the page token, compared in a time that does not tell where it differs.
    bool isPageToken(rt::StringView candidate) const;

    // The longest page message the host reads (its address, in characters); a longer one is refused
    // with a log line, and so is a record the page announces by size instead of sending it.
    static constexpr std::size_t MAX_MESSAGE = 16 * 1024 * 1024;

private:
    void handleRecord(const rt::JsonParse& parsed);
    bool tokenMatches(const rt::Value& record) const;
    // One script for the page: at once, or held while a page message is handled.
    void send(rt::String script);

    int _handling = 0;  // page messages being handled (one, unless a host function leads to another)
    rt::String _held;   // scripts sent meanwhile, ";"-separated, in order

    ScriptSink _view;
    // Host functions under plain names and our answer callbacks under METHOD_MARK names. Held by
    // pointer so that a function replacing itself while it runs stays alive until it returns.
    std::unordered_map<rt::String, std::shared_ptr<const HostFunction>> _callBacks;
    rt::String _pageToken;
};

}  // namespace pelmo
