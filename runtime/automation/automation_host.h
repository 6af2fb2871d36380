// What the automation channel drives on a device, over the entry points a person's input takes too: the
// stage's pointer input, the key path, activation, the network notices, the device's dialogs. What only a
// device can tell or do (its live pages, its network list, answering its dialogs, a picture of its screen)
// each platform's host adds (platform/<name>/); the protocol over any host is app/automation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt {

class AutomationHost {
public:
    explicit AutomationHost(Platform& p) : platform_(p) {}
    virtual ~AutomationHost() = default;

    Platform& platform() { return platform_; }
    virtual Stage& stage() { return platform_.stage(); }
    // Move, press and release at one point, as a pointer does; each reaches the uncaught-error funnel alone.
    virtual void click(Point stagePoint);
    // Why a person could not press `node` at that point: outside the stage, or under an attached page that
    // the node is not drawn above. Empty when they could.
    virtual std::string unpressable(const DisplayObject& node, Point stagePoint);
    virtual void key(unsigned keyCode) { platform_.pressKey(keyCode); }
    virtual void lifecycle(bool active) { platform_.setActive(active); }
    // The list from now on: the device stops following its own, and the change is announced.
    virtual void setNetwork(std::vector<NetworkInterface> interfaces) = 0;
    // In the newest page still alive.
    virtual void eval(const String& script, std::function<void(ScriptResult)> done);
    virtual std::vector<NativeDialog> dialogs() { return platform_.dialogs(); }
    virtual bool answerDialog(bool /*accept*/) { return false; }  // false when no dialog is open
    virtual void screenshot(const std::string& file, std::function<void(std::string error)> done) = 0;
    // From the loop, after the answer is on its way: a normal close.
    virtual void quit();
    // What the device's frame timer is doing ({count, timer}), where it has one; undefined elsewhere.
    virtual Value frames() { return Value::undefined(); }

protected:
    // The device's web views still alive, oldest first.
    virtual std::vector<WebView*> pages() = 0;

private:
    Platform& platform_;
};

}  // namespace rt
