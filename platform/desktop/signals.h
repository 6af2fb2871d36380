// Signals sent to the shell from outside, turned into calls on the GLib main loop.
//
// A handler is installed for each signal named; what it receives is handed to `fn` on the loop. A signal
// that one of this process's own threads sent to another (pthread_kill) still goes to the handler that was
// there before, if any: JavaScriptCore suspends and resumes its threads in the shell's own process that
// way (with SIGUSR1 in WebKitGTK 2.50), and the same signal sent from outside ran that handler on a thread
// it had not suspended, which crashed the shell.
#pragma once

#include <functional>
#include <vector>

namespace rt::desktop {

class SignalWatch {
public:
    using Fn = std::function<void(int signal)>;
    // Throws std::runtime_error when the wake-up pipe cannot be made. The newest watch receives; only
    // one watch should live at a time, and watches go in the reverse order of their making.
    SignalWatch(std::vector<int> signals, Fn fn);
    ~SignalWatch();  // the handlers from before come back
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    void drain();

    std::vector<int> signals_;
    Fn fn_;
    int pipe_[2] = {-1, -1};
    unsigned source_ = 0;
    int below_ = -1;  // the write end of the watch made before this one, -1 when none
};

}  // namespace rt::desktop
