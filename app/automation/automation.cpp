/*
 * Turns a JSON request line into a JSON answer. The line is parsed and must be a record; its name
 * is looked up first among the commands, which take named fields and act on the device's host,
 * then among the framework operations, which take positional arguments and return a value at once.
 * A command may call its reply after it has returned, so a callback must own copies of what it
 * still needs. Replies pass through a guard that lets the first answer out and drops later ones,
 * and a standard exception thrown by a command or operation becomes an error answer.
 */
#include "app/automation/automation.h"

#include <map>
#include <optional>
#include <utility>

#include "pelmo/Pelmo.h"
#include "pelmo/config/GameConfig.h"
#include "pelmo/lib/util/PageScriptUtil.h"
#include "pelmo/system/JavaScript.h"
#include "pelmo/system/URLManage.h"
#include "runtime/display/stage.h"
#include "runtime/display/text_field.h"
#include "runtime/events/keyboard_event.h"
#include "runtime/value/json.h"

namespace app {

namespace {

using rt::String;
using rt::Value;
using Reply = std::function<void(std::string)>;

// JSON has no undefined, so such a result is written as null and the answer still carries its
// result field.
std::string okAnswer(const Value& result) {
    return rt::stringifyUtf8(
        Value::record({{u"ok", true}, {u"result", result.isUndefined() ? Value::null() : result}}));
}

std::string errorAnswer(std::string_view message) {
    return rt::stringifyUtf8(Value::record({{u"ok", false}, {u"error", Value(std::string(message))}}));
}

// One hidden ancestor hides everything below it, so the whole parent chain is walked, the node
// included. A visible chain may still hang loose from the display tree, hence the stage check at
// the end.
bool shownOnStage(const rt::DisplayObject& node) {
    for (const rt::DisplayObject* n = &node; n; n = n->parent())
        if (!n->visible()) return false;
    return node.stage() != nullptr;
}

// Topmost first: later children are drawn above earlier ones, and a child above its parent.
const rt::DisplayObject* topmostNamed(const rt::DisplayObject& node, rt::StringView name) {
    // Searching from the last child to the first makes the first hit the one drawn on top. With
    // children [ok, panel[ok]] the one inside panel is found first; if that is hidden, the search
    // goes on to the other.
    if (auto* c = dynamic_cast<const rt::DisplayObjectContainer*>(&node)) {
        const auto& kids = c->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (auto* hit = topmostNamed(**it, name)) return hit;
    }
    return node.name() == name && shownOnStage(node) ? &node : nullptr;
}

// One entry that is not a record rejects the whole list, so the host is not given half of a
// requested network. An empty list is valid and yields no interfaces.
std::optional<std::vector<rt::NetworkInterface>> parseInterfaces(const Value& list) {
    if (!list.isList()) return std::nullopt;
    std::vector<rt::NetworkInterface> out;
    for (const auto& v : list.asList()) {
        if (!v.isRecord()) return std::nullopt;
        rt::NetworkInterface i;
        i.name = v.get(u"name").toString();
        i.displayName = i.name;
        i.active = v.get(u"active").toBoolean();
        // Addresses are optional: anything but a list leaves the interface without any.
        auto addresses = v.get(u"addresses");
        if (addresses.isList())
            for (const auto& a : addresses.asList()) {
                auto text = a.toString();
                i.addresses.push_back({text, text.find(u':') != String::npos ? u"IPv6" : u"IPv4"});
            }
        out.push_back(std::move(i));
    }
    return out;
}

// ---- commands: named fields, answered through `reply` (possibly later) ----

struct Context {
    // Both members are references and the context lives on the stack of run(), so a callback kept
    // for later must not capture it.
    rt::AutomationHost& host;
    const std::shared_ptr<pelmo::Pelmo>& app;
};
using Command = void (*)(Context&, const Value& req, const Reply& reply);

void click(Context& c, const Value& req, const Reply& reply) {
    Value name = req.get(u"name");
    if (!name.isString()) return reply(errorAnswer("click needs \"name\""));
    const rt::DisplayObject* node = topmostNamed(c.host.stage(), name.asString());
    if (!node) return reply(errorAnswer("no visible node named \"" + name.toUtf8() + "\""));
    // Bounds are asked for in the stage's coordinates, since the press is given in them. An x of
    // 10 with a width of 40 puts the centre at 30.
    rt::Rect b = node->getBounds(&c.host.stage());
    const rt::Point centre{b.x + b.width / 2, b.y + b.height / 2};
    // What a person sees is what a test may press.
    if (auto why = c.host.unpressable(*node, centre); !why.empty())
        return reply(errorAnswer("\"" + name.toUtf8() + "\" cannot be pressed: " + why));
    c.host.click(centre);
    reply(okAnswer(true));
}

void key(Context& c, const Value& req, const Reply& reply) {
    std::string key = req.get(u"key").toUtf8();
    if (key == "back")
        c.host.key(rt::Keyboard::BACK);
    else if (key == "menu")
        c.host.key(rt::Keyboard::MENU);
    else
        return reply(errorAnswer("key is \"back\" or \"menu\""));
    reply(okAnswer(true));
}

void lifecycle(Context& c, const Value& req, const Reply& reply) {
    std::string state = req.get(u"state").toUtf8();
    if (state != "activate" && state != "deactivate")
        return reply(errorAnswer("state is \"activate\" or \"deactivate\""));
    c.host.lifecycle(state == "activate");
    reply(okAnswer(true));
}

void network(Context& c, const Value& req, const Reply& reply) {
    auto list = parseInterfaces(req.get(u"interfaces"));
    if (!list) return reply(errorAnswer("interfaces is a list of {name, active, addresses}"));
    c.host.setNetwork(std::move(*list));
    reply(okAnswer(true));
}

// In the application's page view when there is one, otherwise in the device's newest page.
void eval(Context& c, const Value& req, const Reply& reply) {
    Value script = req.get(u"script");
    if (!script.isString()) return reply(errorAnswer("eval needs \"script\""));
    // Copies the reply, because the page may finish after this function has returned. An empty
    // result and text that is not valid JSON are both answered as null.
    auto done = [reply](rt::ScriptResult r) {
        if (!r.ok()) return reply(errorAnswer(r.error));
        auto value = rt::parseJsonUtf8(r.json.empty() ? "null" : r.json);
        reply(okAnswer(value ? value.value : Value(nullptr)));
    };
    std::shared_ptr<rt::WebView> view;
    if (c.app && c.app->webView) view = c.app->webView->view();
    if (view) return view->evaluate(script.asString(), done);
    c.host.eval(script.asString(), done);
}

void dialogs(Context& c, const Value&, const Reply& reply) {
    auto list = std::make_shared<rt::List>();
    for (const auto& d : c.host.dialogs())
        list->push_back(Value::record(
            {{u"title", d.title}, {u"message", d.message}, {u"buttons", Value::list({d.no, d.yes})}}));
    reply(okAnswer(Value(list)));
}

void answer(Context& c, const Value& req, const Reply& reply) {
    Value accept = req.get(u"accept");
    // A missing accept is an error rather than a no, so an incomplete request cannot dismiss a
    // dialog.
    if (!accept.isBool()) return reply(errorAnswer("answer needs \"accept\": true or false"));
    if (!c.host.answerDialog(accept.asBool())) return reply(errorAnswer("no dialog is open"));
    reply(okAnswer(true));
}

void screenshot(Context& c, const Value& req, const Reply& reply) {
    Value file = req.get(u"file");
    if (!file.isString() || file.asString().empty()) return reply(errorAnswer("screenshot needs \"file\""));
    // The path is captured by value, as the request may be gone when the callback runs. An empty
    // error string means success, and the answer gives the path back as it was asked for.
    c.host.screenshot(file.toUtf8(), [reply, path = file](std::string error) {
        if (!error.empty()) return reply(errorAnswer(error));
        reply(okAnswer(path));
    });
}

// Built on first use and shared from then on. The entries are plain function pointers, so a lambda
// put here cannot capture anything; what it needs comes through the context.
const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"tree",
         [](Context& c, const Value&, const Reply& r) { r(okAnswer(Automation::tree(c.host.stage()))); }},
        {"click", click},
        {"key", key},
        {"lifecycle", lifecycle},
        {"network", network},
        {"eval", eval},
        {"state",
         [](Context& c, const Value&, const Reply& r) {
             Value s = Automation::state(c.app.get());
             // The frame figures come from the device, not the application; a host that gives none
             // leaves the field out.
             if (Value frames = c.host.frames(); !frames.isUndefined()) s.asRecord().set(u"frames", frames);
             r(okAnswer(s));
         }},
        {"dialogs", dialogs},
        {"answer", answer},
        {"screenshot", screenshot},
        {"quit",
         [](Context& c, const Value&, const Reply& r) {
             // Answered before quitting, so the reply is handed over before the host is told to
             // stop.
             r(okAnswer(true));
             c.host.quit();
         }},
    };
    return table;
}

// ---- framework operations: positional "arguments", answered at once ----

using Operation = std::function<Value(const rt::List&)>;

String text(const rt::List& a, std::size_t i) { return i < a.size() ? a[i].toString() : String(); }
Value arg(const rt::List& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }
// The arguments after the first: [7, "a", "b"] gives ["a", "b"]. An empty list is kept apart
// because stepping past its end would be undefined behaviour.
rt::List rest(const rt::List& a) { return rt::List(a.begin() + (a.empty() ? 0 : 1), a.end()); }

const std::map<std::string, Operation>& operations() {
    using namespace pelmo;
    // A name that is also a command's would never be reached here, since commands are looked up
    // first.
    static const std::map<std::string, Operation> table = {
        {"URLManage.isRegister", [](const rt::List&) { return Value(URLManage::isRegister()); }},
        {"URLManage.getValue", [](const rt::List& a) { return Value(URLManage::getValue(text(a, 0))); }},
        {"URLManage.getRegisterURL", [](const rt::List&) { return Value(URLManage::getRegisterURL()); }},
        {"GameConfig.platform",
         [](const rt::List& a) {
             // Setter and getter in one: arguments [2] store 2 and answer 2, no arguments answer
             // the current value.
             if (!a.empty()) GameConfig::platform = a[0].toInt32();
             return Value(double(GameConfig::platform));
         }},
        {"JavaScript.shareToPy",
         [](const rt::List& a) {
             JavaScript::shareToPy(arg(a, 0).toInt32(), rest(a));
             return Value();
         }},
        {"JavaScript.shareWeiBo",
         [](const rt::List& a) {
             JavaScript::shareWeiBo(arg(a, 0).toInt32(), text(a, 1), text(a, 2));
             return Value();
         }},
        {"JavaScript.savePhoto",
         [](const rt::List& a) {
             JavaScript::savePhoto(text(a, 0), text(a, 1), text(a, 2));
             return Value();
         }},
        {"JavaScript.getURL", [](const rt::List&) { return Value(JavaScript::getURL()); }},
        {"JavaScript.getDomain", [](const rt::List&) { return Value(JavaScript::getDomain()); }},
        {"JavaScript.getTime", [](const rt::List&) { return Value(double(JavaScript::getTime())); }},
        {"JavaScript.isHaveWebJS", [](const rt::List&) { return Value(JavaScript::isHaveWebJS()); }},
        {"JavaScript.getBrowserType", [](const rt::List&) { return Value(JavaScript::getBrowserType()); }},
        {"JavaScript.getpageEncoding", [](const rt::List&) { return Value(JavaScript::getpageEncoding()); }},
        {"PageScriptUtil.call",
         [](const rt::List& a) { return PageScriptUtil::call(text(a, 0), arg(a, 1)); }},
        {"PageScriptUtil.canCall",
         [](const rt::List& a) { return Value(PageScriptUtil::canCall(text(a, 0), arg(a, 1))); }},
        {"PageScriptUtil.callByParameters",
         [](const rt::List& a) { return PageScriptUtil::callByParameters(text(a, 0), rest(a)); }},
    };
    return table;
}

}  // namespace

// Walks the tree depth first and reports hidden nodes too. The visible field is the node's own
// flag, so a shown child of a hidden parent still says true. Leaves get an empty children list.
Value Automation::tree(const rt::DisplayObject& node) {
    auto r = std::make_shared<rt::Record>();
    r->set(u"type", Value(node.className()));
    r->set(u"name", node.name());
    r->set(u"visible", node.visible());
    // A node off the stage has no stage to be measured against, so null is passed as the
    // coordinate space.
    rt::Rect b = node.stage() ? node.getBounds(node.stage()) : node.getBounds(nullptr);
    if (dynamic_cast<const rt::Stage*>(&node)) b = {0, 0, node.width(), node.height()};
    r->set(u"x", b.x);
    r->set(u"y", b.y);
    r->set(u"width", b.width);
    r->set(u"height", b.height);
    if (auto* t = dynamic_cast<const rt::TextField*>(&node)) r->set(u"text", t->text());
    auto kids = std::make_shared<rt::List>();
    if (auto* c = dynamic_cast<const rt::DisplayObjectContainer*>(&node))
        for (const auto& child : c->children()) kids->push_back(tree(*child));
    r->set(u"children", Value(kids));
    return Value(r);
}

// The application is null before its start. The page fields test exists first, so without a page
// view the flags are false and the url is null.
Value Automation::state(const pelmo::Pelmo* app) {
    auto web = std::make_shared<rt::Record>();
    bool exists = app && app->webView;
    web->set(u"exists", exists);
    web->set(u"attached", exists && app->webView->view()->attached());
    web->set(u"visible", exists && app->webView->visible());
    web->set(u"url", exists ? Value(app->webView->location()) : Value(nullptr));
    bool loading = app && app->bg && app->bg->stage() != nullptr;
    return Value::record({{u"webView", Value(web)}, {u"loadingScreen", loading}});
}

void Automation::handle(std::string_view line, std::function<void(std::string)> reply) {
    auto parsed = rt::parseJsonUtf8(line);
    if (!parsed) return reply(errorAnswer("malformed request: " + parsed.error));
    const Value& req = parsed.value;
    if (!req.isRecord()) return reply(errorAnswer("a request is a JSON object"));
    Value cmd = req.get(u"cmd"), call = req.get(u"call");
    // A request with both names as strings runs cmd and ignores call.
    if (cmd.isString()) return run(cmd.toUtf8(), true, req, reply);
    if (call.isString()) return run(call.toUtf8(), false, req, reply);
    reply(errorAnswer("missing \"cmd\""));
}

void Automation::run(const std::string& name, bool asCommand, const Value& req, const Reply& reply) {
    // One answer a request, also when what it runs fails after answering.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared, so copies of this function held by a pending callback count together
    // with this one. It is set before the reply is sent, so a reply that leads back here cannot
    // answer twice.
    Reply once = [reply, answered](std::string a) {
        if (!std::exchange(*answered, true)) reply(std::move(a));
    };
    try {
        Context context{host_, app_};
        // The lookup does not depend on which key brought the name, so a command sent as call runs
        // too; asCommand merely picks the wording of the unknown-name error.
        if (auto c = commands().find(name); c != commands().end()) return c->second(context, req, once);
        if (auto op = operations().find(name); op != operations().end()) {
            // Arguments that are missing or not a list count as an empty list.
            Value args = req.get(u"arguments");
            return once(okAnswer(op->second(args.isList() ? args.asList() : rt::List{})));
        }
    } catch (const std::exception& e) {
        return once(errorAnswer(e.what()));
    }
    once(errorAnswer(asCommand ? "unknown command \"" + name + "\"" : "unknown call: " + name));
}

}  // namespace app
