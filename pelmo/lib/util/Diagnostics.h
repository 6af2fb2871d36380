// What keeps a game's page from becoming ready, told to its maker: a line in the debug log, and in dev
// mode (pelmo --dev) the same on the on-screen debug panel, with what to do about it.
#pragma once

#include <string>

namespace pelmo {

class Diagnostics {
public:
    // A maker's run: diagnostics show on the debug panel too, and the log line says what to do.
    static bool devMode;

    static void tell(const std::string& line, const std::string& advice);
};

}  // namespace pelmo
