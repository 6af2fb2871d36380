// The host side of the page API: the global `Pelmo` object that the application's own pages find beside
// the bridge's (its page side is page/Pelmo.js), over the web view's page channel. Every call is a message
// with its own reply, so calls leave when they are made, arrive in order and answer their own promise; a
// host function that fails answers with its error instead of stopping the page. The application's notices
// (the start record, foreground and background, the network, the Back key) go to the page as notices.
//
// Page to host, JSON records, each answered with one record:
//   {"hello":1}                      a page with the page API starts (every page load)
//   {"start":1}                      the page uses the API: the ready signal, unless this load had it
//   {"call":NAME,"args":[...]}       a host function; answered {"ok":RESULT} or {"error":{"name","message"}}
//   {"listen":"back","on":BOOL}      whether the page has listeners for "back"
//   {"back":ID,"prevented":BOOL}     the answer to the Back notice ID
// Host to page: {"event":"ready","detail":RECORD}, {"event":"activate"}, {"event":"deactivate"},
// {"event":"network","detail":BOOL}, {"event":"back","id":ID}.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "pelmo/bridge/CorlithBridgeExternal.h"
#include "runtime/platform/platform.h"

namespace pelmo {

class PageApi {
public:
    struct Hooks {
        // The host function a page call names (null: none registered under it).
        std::function<std::shared_ptr<const HostFunction>(const rt::String& name)> hostFunction;
        // The page asked to start and this load has had no ready signal: announce it.
        std::function<void()> readySignal;
    };

    // Opens the page channel of `view` with the page side of the API.
    PageApi(rt::WebView& view, Hooks hooks);
    ~PageApi();
    PageApi(const PageApi&) = delete;
    PageApi& operator=(const PageApi&) = delete;

    // The start record of this page load (fulfils the page's `Pelmo.ready`), and the network state the
    // page's "network" notices start from.
    void ready(const rt::Value& record, bool online);
    void activated(bool active);  // "activate" / "deactivate"
    void network(bool online);    // "network", when it differs from what the page had last

    // The bridge's own handshake, page by page: DOM content loaded, and the page's ready signal. False
    // when the signal is not to be announced: the page started through the API and had it already.
    void bridgeDomReady();
    bool bridgeReadySignal();

    // How long the exit dialog of the Back key waits for a page that listens for "back" to answer.
    static constexpr int BACK_WAIT_MS = 250;
    // The longest page message read (characters), as for the bridge.
    static constexpr std::size_t MAX_MESSAGE = CorlithBridgeExternal::MAX_MESSAGE;

    // Stops everything: no more messages are taken, the Back key is left alone.
    void close();

    // The page side (page/Pelmo.js), for a platform whose pages carry it from their preparation.
    static std::string_view pageScript();

private:
    void onMessage(const rt::String& text, const rt::PageReply& reply);
    rt::String onCall(const rt::Value& message);
    void newPage();
    void start();
    void onKey(rt::Event& e);
    void askBack();
    void backAnswered(double id, bool prevented);
    void proceedBack();
    void notify(const char16_t* event, const rt::Value* detail = nullptr);

    rt::WebView* _view;
    Hooks _hooks;
    rt::Listener _onKey;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    // The page load now: what it was told and asked. A page with the API says hello when it starts; a page
    // without it shows itself by a second DOM-loaded notice of the bridge.
    bool _started = false;     // it asked to start
    bool _readyGiven = false;  // it had its ready signal
    bool _domReadySeen = false;
    bool _listensBack = false;
    std::optional<rt::Value> _record;  // its start record
    std::optional<bool> _online;       // the network state it had last

    double _backAsked = 0;  // the Back notice waiting for its answer (0: none)
    double _backSeq = 0;
    rt::TimerId _backTimer = 0;
    bool _passingBack = false;  // our own delivery of a Back press that goes on
};

}  // namespace pelmo
