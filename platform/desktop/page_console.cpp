#include "platform/desktop/page_console.h"

#include <unistd.h>

#include <cmath>

#include "runtime/value/json.h"

namespace rt::desktop {

namespace {

// Runs before any script of the page, in the page's own world: console calls are passed on and then
// made as before; errors are seen in the capture phase, before a page's own handler can stop them.
constexpr std::string_view kScript = R"JS((function () {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var channel = handlers && handlers.pelmoConsole;
    if (!channel) {
        return;
    }
    var post = channel.postMessage.bind(channel);
    var token = '@TOKEN@';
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
            post(JSON.stringify({ token: token, kind: kind, message: String(message).slice(0, LIMIT),
                                  url: String(where.url).slice(0, 4096), line: where.line, column: where.column }));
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
})();)JS";

bool sameToken(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string placeOf(const Value& record) {
    const std::string url = record.get(u"url").isString() ? record.get(u"url").toUtf8() : "";
    if (url.empty()) return "";
    std::string out = url;
    for (const char16_t* key : {u"line", u"column"}) {
        const Value n = record.get(key);
        if (!n.isNumber() || !(n.asNumber() > 0) || !std::isfinite(n.asNumber())) break;
        out += ":" + std::to_string(static_cast<long long>(n.asNumber()));
    }
    return out;
}

}  // namespace

std::string consoleScript(const std::string& token) {
    std::string out(kScript);
    const auto at = out.find("@TOKEN@");
    out.replace(at, 7, token);
    return out;
}

std::optional<ConsoleLine> consoleLine(std::string_view json, const std::string& token) {
    if (token.empty()) return std::nullopt;
    auto parsed = parseJsonUtf8(json);
    if (!parsed.ok() || !parsed.value.isRecord()) return std::nullopt;
    const Value& r = parsed.value;
    const Value given = r.get(u"token");
    if (!given.isString() || !sameToken(given.toUtf8(), token)) return std::nullopt;
    const Value kind = r.get(u"kind"), message = r.get(u"message");
    if (!kind.isString() || !message.isString()) return std::nullopt;
    const std::string k = kind.toUtf8(), place = placeOf(r);
    const std::string where = place.empty() ? "" : " (" + place + ")";
    ConsoleLine line;
    if (k == "uncaught" || k == "rejection") {
        line.error = true;
        line.message = (k == "rejection" ? "unhandled promise rejection: " : "") + message.toUtf8() + where;
        line.text = "page error: " + line.message;
        return line;
    }
    if (k != "log" && k != "info" && k != "warn" && k != "error" && k != "debug") return std::nullopt;
    line.text = "page console." + k + ": " + message.toUtf8() + where;
    return line;
}

std::string consoleToken() {
    unsigned char bytes[16];
    static const char* hex = "0123456789abcdef";
    std::string out;
    if (::getentropy(bytes, sizeof bytes) != 0) return out;  // no channel: no page reaches the log
    for (unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

}  // namespace rt::desktop
