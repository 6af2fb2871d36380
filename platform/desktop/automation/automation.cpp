/*
 * Turns one line of JSON into a call on the host and answers with a line of JSON. handle() parses
 * the line, picks a branch by its "cmd" string, checks that branch's arguments, and only then acts
 * on the host. Clicks find their target by walking the display tree, the same tree that tree()
 * writes out as nested records. The eval and screenshot commands pass the reply on to the host and
 * are answered when it calls back; the others are answered before handle() returns.
 */
#include "platform/desktop/automation/automation.h"

#include "runtime/display/stage.h"
#include "runtime/display/text_field.h"
#include "runtime/events/keyboard_event.h"
#include "runtime/value/json.h"

namespace rt::desktop {

namespace {

std::string okAnswer(const Value& result) {
    return stringifyUtf8(Value::record({{u"ok", true}, {u"result", result}}));
}

std::string errorAnswer(std::string_view message) {
    return stringifyUtf8(Value::record({{u"ok", false}, {u"error", Value(std::string(message))}}));
}

// Walks up from the node through its parents: one invisible ancestor hides it, and a node without
// a stage does not count as shown even if it is visible itself.
bool shownOnStage(const DisplayObject& node) {
    for (const DisplayObject* n = &node; n; n = n->parent())
        if (!n->visible()) return false;
    return node.stage() != nullptr;
}

// Topmost first: later children are drawn above earlier ones, and a child above its parent.
const DisplayObject* topmostNamed(const DisplayObject& node, StringView name) {
    // Children are tried last to first and before the node itself, so with two shown siblings of
    // the same name the later one wins.
    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&node)) {
        const auto& kids = c->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (auto* hit = topmostNamed(**it, name)) return hit;
    }
    // A hidden node of the right name yields null, so the search goes on and may still find a
    // shown one elsewhere in the tree.
    return node.name() == name && shownOnStage(node) ? &node : nullptr;
}

// One entry that is not a record rejects the whole list, so the host is never given part of a
// request's interfaces.
std::optional<std::vector<NetworkInterface>> parseInterfaces(const Value& list) {
    if (!list.isList()) return std::nullopt;
    std::vector<NetworkInterface> out;
    for (const auto& v : list.asList()) {
        if (!v.isRecord()) return std::nullopt;
        NetworkInterface i;
        i.name = v.get(u"name").toString();
        i.displayName = i.name;
        i.active = v.get(u"active").toBoolean();
        auto addresses = v.get(u"addresses");
        // Addresses that are not a list leave the interface with none; the request still succeeds.
        if (addresses.isList())
            for (const auto& a : addresses.asList()) {
                auto text = a.toString();
                i.addresses.push_back({text, text.find(u':') != String::npos ? u"IPv6" : u"IPv4"});
            }
        out.push_back(std::move(i));
    }
    return out;
}

}  // namespace

Value Automation::tree(const DisplayObject& node) {
    auto r = std::make_shared<Record>();
    r->set(u"type", Value(node.className()));
    r->set(u"name", node.name());
    r->set(u"visible", node.visible());
    // Bounds are measured against the stage, so nested nodes share one coordinate space; a node
    // off the stage has no such reference and passes null.
    Rect b = node.stage() ? node.getBounds(node.stage()) : node.getBounds(nullptr);
    // The stage reports its own size from the origin, in place of the bounds computed above.
    if (dynamic_cast<const Stage*>(&node)) b = {0, 0, node.width(), node.height()};
    r->set(u"x", b.x);
    r->set(u"y", b.y);
    r->set(u"width", b.width);
    r->set(u"height", b.height);
    if (auto* t = dynamic_cast<const TextField*>(&node)) r->set(u"text", t->text());
    auto kids = std::make_shared<List>();
    // A node that is not a container still gets an empty "children" list, so readers can recurse
    // without checking for the key.
    if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&node))
        for (const auto& child : c->children()) kids->push_back(tree(*child));
    r->set(u"children", Value(kids));
    return Value(r);
}

void Automation::handle(std::string_view line, std::function<void(std::string)> reply) {
    auto parsed = parseJsonUtf8(line);
    if (!parsed) return reply(errorAnswer("malformed request: " + parsed.error));
    const Value& req = parsed.value;
    if (!req.isRecord()) return reply(errorAnswer("a request is a JSON object"));
    Value cmdValue = req.get(u"cmd");
    if (!cmdValue.isString()) return reply(errorAnswer("missing \"cmd\""));
    const std::string cmd = cmdValue.toUtf8();

    if (cmd == "tree") return reply(okAnswer(tree(host_.stage())));

    if (cmd == "click") {
        Value name = req.get(u"name");
        if (!name.isString()) return reply(errorAnswer("click needs \"name\""));
        const DisplayObject* node = topmostNamed(host_.stage(), name.asString());
        if (!node) return reply(errorAnswer("no visible node named \"" + name.toUtf8() + "\""));
        Rect b = node->getBounds(&host_.stage());
        // The bounds are in stage coordinates, as click() expects: x 10 and width 40 press at x
        // 30.
        const Point centre{b.x + b.width / 2, b.y + b.height / 2};
        // What a person sees is what a test may press.
        if (auto why = host_.unpressable(*node, centre); !why.empty())
            return reply(errorAnswer("\"" + name.toUtf8() + "\" cannot be pressed: " + why));
        host_.click(centre);
        return reply(okAnswer(true));
    }

    if (cmd == "key") {
        std::string key = req.get(u"key").toUtf8();
        if (key == "back")
            host_.key(Keyboard::BACK);
        else if (key == "menu")
            host_.key(Keyboard::MENU);
        else
            return reply(errorAnswer("key is \"back\" or \"menu\""));
        return reply(okAnswer(true));
    }

    if (cmd == "lifecycle") {
        std::string state = req.get(u"state").toUtf8();
        // Both words are checked first, because the call below would take any other text as a
        // deactivation.
        if (state != "activate" && state != "deactivate")
            return reply(errorAnswer("state is \"activate\" or \"deactivate\""));
        host_.lifecycle(state == "activate");
        return reply(okAnswer(true));
    }

    if (cmd == "network") {
        auto list = parseInterfaces(req.get(u"interfaces"));
        if (!list) return reply(errorAnswer("interfaces is a list of {name, active, addresses}"));
        host_.setNetwork(std::move(*list));
        return reply(okAnswer(true));
    }

    if (cmd == "eval") {
        Value script = req.get(u"script");
        if (!script.isString()) return reply(errorAnswer("eval needs \"script\""));
        // The callback holds its own copy of the reply, since it may run after handle() has
        // returned.
        host_.eval(script.asString(), [reply](ScriptResult r) {
            if (!r.ok()) return reply(errorAnswer(r.error));
            // An empty result is read as JSON null, so a script that yields nothing is still
            // answered with ok.
            auto value = parseJsonUtf8(r.json.empty() ? "null" : r.json);
            reply(okAnswer(value ? value.value : Value(nullptr)));
        });
        return;
    }

    if (cmd == "state") return reply(okAnswer(host_.state()));

    if (cmd == "dialogs") {
        auto list = std::make_shared<List>();
        for (const auto& d : host_.dialogs())
            list->push_back(Value::record(
                {{u"title", d.title}, {u"message", d.message}, {u"buttons", Value::list({d.no, d.yes})}}));
        return reply(okAnswer(Value(list)));
    }

    if (cmd == "answer") {
        Value accept = req.get(u"accept");
        // Only a JSON boolean is accepted; 1 or "true" is refused before any dialog is touched.
        if (!accept.isBool()) return reply(errorAnswer("answer needs \"accept\": true or false"));
        if (!host_.answerDialog(accept.asBool())) return reply(errorAnswer("no dialog is open"));
        return reply(okAnswer(true));
    }

    if (cmd == "screenshot") {
        Value file = req.get(u"file");
        if (!file.isString() || file.asString().empty())
            return reply(errorAnswer("screenshot needs \"file\""));
        // An empty error string means success, and the answer then repeats the file name as it was
        // requested.
        host_.screenshot(file.toUtf8(), [reply, path = file](std::string error) {
            if (!error.empty()) return reply(errorAnswer(error));
            reply(okAnswer(path));
        });
        return;
    }

    if (cmd == "quit") {
        // The answer is handed over before the host is told to quit, as nothing is sent from here
        // afterwards.
        reply(okAnswer(true));
        host_.quit();
        return;
    }

    reply(errorAnswer("unknown command \"" + cmd + "\""));
}

}  // namespace rt::desktop
