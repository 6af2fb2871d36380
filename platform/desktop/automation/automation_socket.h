// Serves the automation channel on a Unix-domain socket (mode 0600) from the GLib main loop.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop/automation/automation.h"

namespace rt::desktop {

class AutomationSocket {
public:
    AutomationSocket(Automation& automation, std::string path);
    ~AutomationSocket();
    // "" on success, otherwise why the socket could not be opened.
    std::string open();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rt::desktop
