#include "pelmo/bridge/PageApi.h"

#include <string>
#include <utility>

#include "runtime/events/keyboard_event.h"
#include "runtime/value/json.h"

namespace resources {
extern const std::string_view pelmo_page_js;
}

namespace pelmo {

namespace {

rt::String answerText(const rt::Value& v) {
    auto json = rt::stringify(v);
    return json.hasText && json.ok() ? json.text : rt::String(u"{}");
}

rt::String failure(const std::string& name, const std::string& message) {
    return answerText(rt::Value::record(
        {{u"error",
          rt::Value::record({{u"name", rt::fromUtf8(name)}, {u"message", rt::fromUtf8(message)}})}}));
}

// Host functions are the page's to call; the handshake's own and our answer callbacks are not.
bool callable(const rt::String& name) {
    return name.rfind(u"___", 0) != 0 && name.find(CorlithBridgeExternal::METHOD_MARK) == rt::String::npos;
}

}  // namespace

std::string_view PageApi::pageScript() { return resources::pelmo_page_js; }

PageApi::PageApi(rt::WebView& view, Hooks hooks) : _view(&view), _hooks(std::move(hooks)) {
    std::weak_ptr<bool> alive = _alive;
    _view->openPageChannel(rt::fromUtf8(pageScript()),
                           [this, alive](const rt::String& text, rt::PageReply reply) {
                               if (alive.lock() && _view)
                                   onMessage(text, reply);
                               else if (reply)
                                   reply(u"{}");
                           });
    // Above the application's own Back handling (the exit dialog), which it may hold back.
    _onKey = rt::listener([this](rt::Event& e) { onKey(e); });
    rt::platform().app().addEventListener(rt::KeyboardEvent::KEY_DOWN, _onKey, false, 1000);
}

PageApi::~PageApi() { close(); }

void PageApi::close() {
    if (!_view) return;
    *_alive = false;  // the channel stays with the view, answering nothing
    _view = nullptr;
    if (!rt::Platform::installed()) return;  // gone with its platform
    if (_backTimer) rt::platform().clock().clearTimer(std::exchange(_backTimer, 0));
    rt::platform().app().removeEventListener(rt::KeyboardEvent::KEY_DOWN, _onKey);
}

// ---- page messages ---------------------------------------------------------------------------------

void PageApi::onMessage(const rt::String& text, const rt::PageReply& reply) {
    auto answer = [&](const rt::String& t) {
        if (reply) reply(t);
    };
    if (text.size() > MAX_MESSAGE) {
        rt::platform().debugLog("page API: a message of " + std::to_string(text.size()) +
                                " characters refused, over the limit of " + std::to_string(MAX_MESSAGE));
        return answer(failure("RangeError", "the message is over the page message limit of " +
                                                std::to_string(MAX_MESSAGE) + " characters"));
    }
    auto parsed = rt::parseJson(text);
    if (!parsed || !parsed.value.isRecord()) {
        rt::platform().debugLog("page API: a message that is not a JSON record dropped");
        return answer(failure("TypeError", "not a message of the page API"));
    }
    const rt::Value& m = parsed.value;
    const rt::Record& fields = m.asRecord();
    if (fields.find(u"call")) return answer(onCall(m));
    if (fields.find(u"hello")) {
        newPage();
    } else if (fields.find(u"start")) {
        _started = true;
        start();
    } else if (const rt::Value* what = fields.find(u"listen")) {
        if (what->isString() && what->asString() == u"back") _listensBack = m.get(u"on").toBoolean();
    } else if (const rt::Value* id = fields.find(u"back")) {
        if (id->isNumber()) backAnswered(id->asNumber(), m.get(u"prevented").toBoolean());
    }
    answer(u"{}");
}

rt::String PageApi::onCall(const rt::Value& message) {
    const rt::Value name = message.get(u"call");
    const rt::Value args = message.get(u"args");
    if (!name.isString()) return failure("TypeError", "the name of a host function must be a text");
    if (!args.isList()) return failure("TypeError", "the arguments of a call must be a list");
    const rt::String& fname = name.asString();
    auto fn = callable(fname) && _hooks.hostFunction ? _hooks.hostFunction(fname) : nullptr;
    if (!fn) {
        const std::string n = rt::toUtf8(rt::StringView(fname).substr(0, 200));
        rt::platform().debugLog("page API: a call of \"" + n + "\", which is no host function");
        return failure("ReferenceError", n + " is not a host function");
    }
    // A wrong argument is the page's mistake, told to the page: the game goes on (the host function has
    // left its log line).
    try {
        rt::Value result = (*fn)(args.asList());
        if (result.isUndefined()) return u"{}";
        return answerText(rt::Value::record({{u"ok", std::move(result)}}));
    } catch (const rt::Error& e) {
        return failure(e.name(), e.message());
    } catch (const std::exception& e) {
        return failure("Error", e.what());
    }
}

// ---- page loads and the ready signal -----------------------------------------------------------------

void PageApi::newPage() {
    _started = _readyGiven = _domReadySeen = _listensBack = false;
    _record.reset();
    _online.reset();
    // The page asked about Back is gone: it holds nothing back any more.
    if (_backAsked) proceedBack();
}

void PageApi::start() {
    if (!_readyGiven) {
        _readyGiven = true;
        if (_hooks.readySignal) _hooks.readySignal();
        return;
    }
    // The ready signal came through the bridge: the record is told again, in case it went to a page
    // that had not yet said hello.
    if (_record) notify(u"ready", &*_record);
}

void PageApi::bridgeDomReady() {
    if (_domReadySeen) newPage();  // a second page load that never said hello
    _domReadySeen = true;
}

bool PageApi::bridgeReadySignal() {
    if (_started && _readyGiven) return false;
    _readyGiven = true;
    return true;
}

void PageApi::ready(const rt::Value& record, bool online) {
    _readyGiven = true;
    _record = record;
    _online = online;
    notify(u"ready", &record);
}

// ---- notices ---------------------------------------------------------------------------------------

void PageApi::notify(const char16_t* event, const rt::Value* detail) {
    if (!_view) return;
    auto n = rt::Value::record({{u"event", rt::String(event)}});
    if (detail) n.asRecord().set(u"detail", *detail);
    _view->sendToPage(answerText(n));
}

void PageApi::activated(bool active) { notify(active ? u"activate" : u"deactivate"); }

void PageApi::network(bool online) {
    if (_online == online) return;  // the same change told twice
    _online = online;
    const rt::Value v(online);
    notify(u"network", &v);
}

// ---- the Back key ----------------------------------------------------------------------------------

// A page that listens for "back" decides first: the press is held back from the application's own handling
// (the exit dialog) until the page answers, at most BACK_WAIT_MS, so a page that never answers cannot keep
// Back from working.
void PageApi::onKey(rt::Event& e) {
    if (_passingBack || !_view || !_listensBack) return;
    auto* key = dynamic_cast<rt::KeyboardEvent*>(&e);
    if (!key || key->keyCode != rt::Keyboard::BACK) return;
    e.stopImmediatePropagation();
    e.preventDefault();
    if (!_backAsked) askBack();  // a press while the page decides is part of the same question
}

void PageApi::askBack() {
    const double id = ++_backSeq;
    _backAsked = id;
    std::weak_ptr<bool> alive = _alive;
    _backTimer = rt::platform().clock().setTimeout(BACK_WAIT_MS, [this, alive, id] {
        if (!alive.lock() || _backAsked != id) return;
        _backTimer = 0;
        rt::platform().debugLog("page API: the page did not answer \"back\" within " +
                                std::to_string(BACK_WAIT_MS) + " ms; Back goes on");
        proceedBack();
    });
    auto n = rt::Value::record({{u"event", rt::String(u"back")}, {u"id", id}});
    _view->sendToPage(answerText(n), [this, alive, id](bool delivered) {
        if (!delivered && alive.lock() && _backAsked == id) proceedBack();  // no page of ours to ask
    });
}

void PageApi::backAnswered(double id, bool prevented) {
    if (id != _backAsked) return;  // too late: Back went on already
    if (prevented) {
        _backAsked = 0;
        if (_backTimer) rt::platform().clock().clearTimer(std::exchange(_backTimer, 0));
        return;
    }
    proceedBack();
}

// The press goes on to the application as it would have without the page: the exit dialog, or the quit
// when nothing there holds it back either.
void PageApi::proceedBack() {
    _backAsked = 0;
    if (_backTimer) rt::platform().clock().clearTimer(std::exchange(_backTimer, 0));
    auto& app = rt::platform().app();
    rt::KeyboardEvent again(rt::KeyboardEvent::KEY_DOWN, rt::Keyboard::BACK, 0);
    _passingBack = true;
    rt::guarded([&] { app.dispatchEvent(again); });
    _passingBack = false;
    if (!again.isDefaultPrevented()) app.exit(0);
}

}  // namespace pelmo
