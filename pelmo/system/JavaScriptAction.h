// A queue of actions run on demand (JavaScript::onEnterFrameStart / onEnterFrameStop).
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace pelmo {

class JavaScriptAction {
public:
    // An action's identity is its handle: adding the same handle twice queues it once.
    using Action = std::shared_ptr<const std::function<void()>>;
    static Action action(std::function<void()> fn) {
        return std::make_shared<const std::function<void()>>(std::move(fn));
    }

    static JavaScriptAction e;

    void addFunction(const Action& fn);
    void removeFunction(const Action& fn);
    // Runs the queue as it stood when the run began, in order; the queue itself is not changed, so an
    // action that stops or removes during the run leaves the rest of this run as it was.
    void start();
    void stop();  // a new empty queue
    void traceLength();
    std::size_t length() const { return cmds.size(); }

private:
    std::vector<Action> cmds;
};

}  // namespace pelmo
