// The browser device's HTTP service, driven by its page: window.PELMO_HTTP_CASES lists the requests
// ([{url, method, form: [[name, value], ...], maxBodyBytes}, ...]); each is sent through WebHttp at
// once, and when all have answered window.pelmoHttpProbe holds the answers in the same order:
// [{outcome: "complete" | "ioError" | "securityError", status, body, error}, ...].
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <memory>
#include <string>

#include "platform/web/web_platform.h"
#include "runtime/value/json.h"

namespace {

// These are globals because answers may arrive after main has returned, and the callbacks still
// use them.
std::unique_ptr<rt::web::WebPlatform> g_platform;
std::shared_ptr<rt::List> g_answers;
std::size_t g_left = 0;

const char* outcomeName(rt::HttpResult::Outcome o) {
    switch (o) {
        case rt::HttpResult::Outcome::Complete:
            return "complete";
        case rt::HttpResult::Outcome::IOError:
            return "ioError";
        default:
            return "securityError";
    }
}

}  // namespace

int main() {
    g_platform = std::make_unique<rt::web::WebPlatform>(rt::web::WebOptions{});
    rt::Platform::install(g_platform.get());
    // The list crosses from the page as JSON text, so the rest of the code handles plain rt
    // values.
    emscripten::val cases = emscripten::val::global("JSON").call<emscripten::val>(
        "stringify", emscripten::val::global("PELMO_HTTP_CASES"));
    auto parsed = rt::parseJsonUtf8(cases.as<std::string>());
    if (!parsed.ok() || !parsed.value.isList()) {
        EM_ASM({ window.pelmoHttpProbe = "PELMO_HTTP_CASES is no list"; });
        return 1;
    }
    const rt::List& list = parsed.value.asList();
    // Sized beforehand, so each answer goes into the slot of its request whatever order they
    // finish in.
    g_answers = std::make_shared<rt::List>(list.size());
    // Set to the full count before the first send; counting up inside the loop could reach zero
    // early if an answer came at once.
    g_left = list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const rt::Value& c = list[i];
        rt::HttpRequest req;
        req.url = c.get(u"url").toString();
        // Without a method string the request keeps its own default.
        if (c.get(u"method").isString()) req.method = c.get(u"method").toString();
        if (c.get(u"form").isList())
            for (const rt::Value& pair : c.get(u"form").asList())
                req.form.emplace_back(pair.asList().at(0).toString(), pair.asList().at(1).toString());
        // A missing, negative or non-numeric limit fails the comparison and becomes 0, so no such
        // value is cast to an unsigned size.
        req.maxBodyBytes =
            std::size_t(c.get(u"maxBodyBytes").toNumber() > 0 ? c.get(u"maxBodyBytes").toNumber() : 0);
        // The index is captured by value because the loop has moved on by the time the answer
        // comes.
        g_platform->http().send(req, [i](const rt::HttpResult& r) {
            (*g_answers)[i] = rt::Value::record({{u"outcome", rt::Value(outcomeName(r.outcome))},
                                                 {u"status", rt::Value(double(r.status))},
                                                 {u"body", rt::Value(r.body)},
                                                 {u"error", rt::Value(rt::fromUtf8(r.error))}});
            if (--g_left == 0) {
                // The string is held in a local so that its pointer stays valid while the script
                // reads it.
                const std::string json = rt::stringifyUtf8(rt::Value(g_answers));
                EM_ASM({ window.pelmoHttpProbe = JSON.parse(UTF8ToString($0)); }, json.c_str());
            }
        });
    }
    return 0;
}
