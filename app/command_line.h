// The command line of pelmo. Parsing never exits; the caller prints `error` and leaves non-zero.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

struct CommandLine {
    std::string appDir;   // empty: the bundled sample package
    std::string dataDir;  // empty: XDG data home under the descriptor's id
    std::string device = "desktop";
    std::optional<std::pair<int, int>> screen;
    std::string settingsFile;
    std::string logFile;
    std::string network = "os";  // os | wifi | mobile | none
    std::string automationSocket;
    bool dev = false;      // a maker's run: the page's console on stderr, live reload, diagnostics on screen
    bool inspect = false;  // dev mode with WebKit's inspector opened beside the window
    // pelmo new DIR [--name N] [--id ID]: write a new game package and exit.
    bool newGame = false;
    std::string newDir, newName, newId;
    bool help = false;
    bool version = false;
    std::string error;  // one line; empty when the arguments are good
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
const char* usage();

}  // namespace app
