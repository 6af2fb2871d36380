// Serves the automation channel on a Unix-domain socket (mode 0600) from the GLib main loop.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/desktop/automation/automation.h"
#include "runtime/value/result.h"

namespace rt::desktop {

// What one client may cost: a longer request line, or more answers left unread, disconnects it.
struct AutomationLimits {
    std::size_t maxLine = 16 * 1024 * 1024;
    std::size_t maxQueuedBytes = 64 * 1024 * 1024;
    std::size_t maxQueuedAnswers = 4096;
};

class AutomationSocket {
public:
    AutomationSocket(Automation& automation, std::string path, AutomationLimits limits = {});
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
