// The automation channel's protocol: one JSON request in, one JSON answer out. Every request takes the
// path a person's input takes (hit testing, the key path, lifecycle notices).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::desktop {

// What the channel drives; the desktop platform and the application provide it.
class AutomationHost {
public:
    virtual ~AutomationHost() = default;
    virtual Stage& stage() = 0;
    virtual void click(Point stagePoint) = 0;  // press, release and click
    // Why a person could not press `node` at that point (outside the window, under the page); empty
    // when they could.
    virtual std::string unpressable(const DisplayObject& node, Point stagePoint) = 0;
    virtual void key(unsigned keyCode) = 0;
    virtual void lifecycle(bool active) = 0;
    virtual void setNetwork(std::vector<NetworkInterface> interfaces) = 0;
    virtual void eval(const String& script, std::function<void(ScriptResult)> done) = 0;
    virtual Value state() = 0;
    virtual std::vector<NativeDialog> dialogs() = 0;
    virtual bool answerDialog(bool accept) = 0;  // false when no dialog is open
    virtual void screenshot(const std::string& file, std::function<void(std::string error)> done) = 0;
    virtual void quit() = 0;
};

class Automation {
public:
    explicit Automation(AutomationHost& host) : host_(host) {}
    // Answers one request line; `reply` gets the answer line (without its line feed), possibly later.
    void handle(std::string_view line, std::function<void(std::string)> reply);

    // The display tree from the stage, in stage pixels.
    static Value tree(const DisplayObject& node);

private:
    AutomationHost& host_;
};

}  // namespace rt::desktop
