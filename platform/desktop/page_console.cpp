/*
 * Turns a page's console calls, uncaught errors and unhandled rejections into lines of text for
 * the host. One script wraps the console in the page's world and sends each report as JSON in a
 * document event; a second, in the handler's world, forwards that text unchanged. consoleLine then
 * parses and words it. The JSON keys and kind names are shared by the first script and
 * consoleLine, so they must change together.
 */
#include "platform/desktop/page_console.h"

#include <cmath>

#include "runtime/value/json.h"

namespace rt::desktop {

namespace {

// Runs before any script of the page, in the page's own world: console calls are passed on and then
// made as before; errors are seen in the capture phase, before a page's own handler can stop them.
constexpr std::string_view kScript = R"JS((function (doc) {
    var Event = window.CustomEvent;
    var LIMIT = 65536;
    function describe(value) {
        if (typeof value === 'string') {
            return value;
        }
        if (value instanceof Error) {
            return String(value);
        }
        try {
            var json = JSON.stringify(value);
            if (json !== undefined) {
                return json;
            }
        } catch (e) {}
        return String(value);
    }
    /* A stack's frame "name@address:line:column", or "address:line:column". */
    function place(stack, frame) {
        var lines = String(stack || '').split('\n');
        var m = /^(?:[^@]*@)?(.*):(\d+):(\d+)$/.exec(lines[frame] || '');
        return m ? { url: m[1], line: +m[2], column: +m[3] } : { url: '', line: 0, column: 0 };
    }
    function send(kind, message, where) {
        try {
            var text = JSON.stringify({ kind: kind, message: String(message).slice(0, LIMIT),
                                        url: String(where.url).slice(0, 4096), line: where.line, column: where.column });
            doc.dispatchEvent(new Event('pelmo:console', { detail: text }));
        } catch (e) {}
    }
    ['log', 'info', 'warn', 'error', 'debug'].forEach(function (kind) {
        var original = console[kind];
        if (typeof original !== 'function') {
            return;
        }
        console[kind] = function () {
            var parts = [];
            for (var i = 0; i < arguments.length; i++) {
                parts.push(describe(arguments[i]));
            }
            send(kind, parts.join(' '), place(new Error().stack, 1));
            return original.apply(console, arguments);
        };
    });
    window.addEventListener('error', function (e) {
        if (!(e instanceof ErrorEvent)) {
            return;
        }
        send('uncaught', e.message, { url: e.filename || '', line: e.lineno || 0, column: e.colno || 0 });
    }, true);
    window.addEventListener('unhandledrejection', function (e) {
        var reason = e.reason;
        send('rejection', describe(reason), reason && reason.stack ? place(reason.stack, 0)
                                                                  : { url: '', line: 0, column: 0 });
    });
})(document);)JS";

// In its own world, where the handler is: each message as the page's script made it.
constexpr std::string_view kRelay = R"JS((function () {
    var port = window.webkit.messageHandlers.pelmoConsole;
    document.addEventListener('pelmo:console', function (e) {
        if (typeof e.detail === 'string') {
            port.postMessage(e.detail);
        }
    }, true);
})();)JS";

std::string placeOf(const Value& record) {
    const std::string url = record.get(u"url").isString() ? record.get(u"url").toUtf8() : "";
    if (url.empty()) return "";
    std::string out = url;
    for (const char16_t* key : {u"line", u"column"}) {
        const Value n = record.get(key);
        // Stops at the first unusable number, since a column without its line would read as a
        // line. The negated comparison also catches NaN.
        if (!n.isNumber() || !(n.asNumber() > 0) || !std::isfinite(n.asNumber())) break;
        out += ":" + std::to_string(static_cast<long long>(n.asNumber()));
    }
    return out;
}

}  // namespace

// In a wrapped console call, stack frame 0 is the wrapper, so frame 1 gives the page's place; a
// rejection's own stack is read from frame 0. The error listener also sees failed loads of
// elements, because it captures; these are not ErrorEvents and are passed over. Values that JSON
// cannot take, such as cyclic objects, fall back to String.
std::string_view consoleScript() { return kScript; }
// The two worlds share the document but not their globals, which is why the report crosses as a
// string in an event.
std::string_view consoleRelayScript() { return kRelay; }

// The page's own code can dispatch the same event, so the form is checked here: text that is not a
// JSON record, lacks a string kind or message, or has an unknown kind gives nothing.
std::optional<ConsoleLine> consoleLine(std::string_view json) {
    auto parsed = parseJsonUtf8(json);
    if (!parsed.ok() || !parsed.value.isRecord()) return std::nullopt;
    const Value& r = parsed.value;
    const Value kind = r.get(u"kind"), message = r.get(u"message");
    if (!kind.isString() || !message.isString()) return std::nullopt;
    const std::string k = kind.toUtf8(), place = placeOf(r);
    const std::string where = place.empty() ? "" : " (" + place + ")";
    ConsoleLine line;
    // An uncaught "boom" at a.js:3:7 gives the message "boom (a.js:3:7)" and the text "page error:
    // boom (a.js:3:7)". A console.error call does not come here and is worded as a console line.
    if (k == "uncaught" || k == "rejection") {
        line.error = true;
        line.message = (k == "rejection" ? "unhandled promise rejection: " : "") + message.toUtf8() + where;
        line.text = "page error: " + line.message;
        return line;
    }
    // These are the methods the script wraps; one added there must be added here, or its lines are
    // dropped.
    if (k != "log" && k != "info" && k != "warn" && k != "error" && k != "debug") return std::nullopt;
    line.text = "page console." + k + ": " + message.toUtf8() + where;
    return line;
}

}  // namespace rt::desktop
