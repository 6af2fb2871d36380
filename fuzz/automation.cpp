// The automation channel's request parser: one request line in, one answer line out, whatever the line
// holds. The host under it is the simulated device's stage with every action a no-op, so no request can
// touch the machine (no screenshot is written, quit does nothing); no application runs, so "state" gives
// the answer of one not started yet.
#include "app/automation/automation.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"

namespace {

class QuietHost : public rt::AutomationHost {
public:
    QuietHost() : AutomationHost(sim) {}
    void click(rt::Point) override {}
    std::string unpressable(const rt::DisplayObject&, rt::Point) override { return {}; }
    void key(unsigned) override {}
    void lifecycle(bool) override {}
    void setNetwork(std::vector<rt::NetworkInterface>) override {}
    void eval(const rt::String& script, std::function<void(rt::ScriptResult)> done) override {
        // The script's text stands for its result, so the answer path parses page-made JSON too.
        done(rt::ScriptResult{rt::toUtf8(script), ""});
    }
    std::vector<rt::NativeDialog> dialogs() override { return {{u"t", u"m"}}; }
    bool answerDialog(bool) override { return false; }
    void screenshot(const std::string&, std::function<void(std::string)> done) override { done("not here"); }
    void quit() override {}

    std::vector<rt::WebView*> pages() override { return {}; }
    rt::sim::SimPlatform sim;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QuietHost host;
    static app::Automation automation(host);
    host.sim.clearLog();
    std::string answer;
    automation.handle(std::string_view(reinterpret_cast<const char*>(data), size),
                      [&](std::string line) { answer = std::move(line); });
    // Every answer is one JSON line.
    if (answer.find('\n') != std::string::npos || !rt::parseJsonUtf8(answer)) __builtin_trap();
    return 0;
}
