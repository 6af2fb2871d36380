// The automation channel's protocol: one JSON request in, one JSON answer out, {"ok":true,"result":…} or
// {"ok":false,"error":"…"}. Every request takes the path a person's input takes (hit testing, the key
// path, lifecycle notices) through the device's host; the application's own state comes from the
// application itself, the same on every device.
//
//   {"cmd":"tree"}, {"cmd":"click","name":…}, {"cmd":"state"}, …        a command with named fields
//   {"call":"URLManage.getValue","arguments":["from"]}                   a framework operation by its name
//
// Either key names either kind: "call" is the browser's older spelling, kept.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/automation/automation_host.h"
#include "runtime/value/value.h"

namespace pelmo {
class Pelmo;
}

namespace app {

class Automation {
public:
    explicit Automation(rt::AutomationHost& host) : host_(host) {}

    // The application the channel reports on from now on (its page view and loading screen); none before
    // its start.
    void setApplication(std::shared_ptr<pelmo::Pelmo> app) { app_ = std::move(app); }

    // Answers one request line; `reply` gets the answer line (without its line feed), possibly later.
    void handle(std::string_view line, std::function<void(std::string)> reply);

    // The display tree from the stage, in stage pixels.
    static rt::Value tree(const rt::DisplayObject& node);
    // The application's page view and loading screen, as the "state" answer gives them.
    static rt::Value state(const pelmo::Pelmo* app);

private:
    using Reply = std::function<void(std::string)>;
    void run(const std::string& name, bool asCommand, const rt::Value& req, const Reply& reply);

    rt::AutomationHost& host_;
    std::shared_ptr<pelmo::Pelmo> app_;
};

}  // namespace app
