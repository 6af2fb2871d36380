// Serves the automation channel on a Unix-domain socket (mode 0600) from the GLib main loop: lines in,
// lines out. What a line asks is the protocol's (app/automation), handed in as a function.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/value/result.h"

namespace rt::desktop {

// What one client may cost: a longer request line, or more answers left unread, disconnects it.
struct AutomationLimits {
    std::size_t maxLine = 16 * 1024 * 1024;
    std::size_t maxQueuedBytes = 64 * 1024 * 1024;
    std::size_t maxQueuedAnswers = 4096;
};

// Answers one request line (valid UTF-8, without its line feed); `reply` gets the answer line, possibly
// later.
using AutomationHandler = std::function<void(std::string_view line, std::function<void(std::string)> reply)>;

class AutomationSocket {
public:
    AutomationSocket(AutomationHandler handler, std::string path, AutomationLimits limits = {});
    // Removes the socket file only while it is still the one this instance made.
    ~AutomationSocket();
    // Listens from now on, or says why the socket could not be opened (among others: another running
    // instance serves that path).
    Result<> open();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rt::desktop
