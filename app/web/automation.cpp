/*
 * Passes JSON requests from the page's script to one global automation channel and hands back the
 * answers, as a return value or through a callback. Without a channel, both ways give the same
 * error line.
 */
#include "app/web/automation.h"

#include <emscripten/bind.h>

#include <string>

#include "app/automation/automation.h"
#include "platform/web/web_host.h"

namespace app::web {

namespace {

struct Channel {
    explicit Channel(rt::web::WebPlatform& p) : host(p), automation(host) {}
    rt::web::WebHost host;
    Automation automation;
};
std::unique_ptr<Channel> g_channel;

const char* const kOff =
    R"({"ok":false,"error":"automation is off: set window.PELMO_AUTOMATION before pelmo.js loads"})";

void answer(const std::string& request, std::function<void(std::string)> done) {
    if (!g_channel) return done(kOff);
    g_channel->automation.handle(request, std::move(done));
}

std::string answerNow(const std::string& request) {
    // Shared with the callback, which may run after this function has returned; such a late answer
    // is dropped.
    auto line = std::make_shared<std::string>();
    answer(request, [line](std::string a) { *line = std::move(a); });
    if (line->empty())
        return R"({"ok":false,"error":"this request answers later: ask through Module.pelmoAutomationAnswer"})";
    return *line;
}

void answerLater(const std::string& request, emscripten::val done) {
    answer(request, [done](std::string a) { done(a); });
}

}  // namespace

void enableAutomation(rt::web::WebPlatform* p) {
    // The old channel goes before the new one is built, and its application is not carried over.
    g_channel.reset();
    if (p) g_channel = std::make_unique<Channel>(*p);
}

void automationApplication(std::shared_ptr<pelmo::Pelmo> app) {
    // Without a channel the application is not kept, so enableAutomation has to come first.
    if (g_channel) g_channel->automation.setApplication(std::move(app));
}

}  // namespace app::web

EMSCRIPTEN_BINDINGS(pelmo_web_automation) {
    emscripten::function("pelmoAutomation", &app::web::answerNow);
    emscripten::function("pelmoAutomationAnswer", &app::web::answerLater);
}
