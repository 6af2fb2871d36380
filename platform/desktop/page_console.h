// What a page's scripts say, as a maker needs to read it: each console message and each uncaught error
// with the address and line it came from. A script put at the start of every top-level page passes them
// to the host over a script message channel, each message carrying the run's channel token (a frame of
// another origin cannot read it, so it cannot write into the log).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt::desktop {

inline constexpr const char* kConsoleChannel = "pelmoConsole";

// The page-side script, carrying `token`.
std::string consoleScript(const std::string& token);

struct ConsoleLine {
    std::string text;     // "page console.warn: low on cats (pelmo://app/game/game.js:12:5)"
    bool error = false;   // an uncaught error or an unhandled rejection, not a console call
    std::string message;  // the error's own text with its place, for a diagnosis
};

// The line of one message the script posted (its JSON text); nullopt for anything else, or a message
// without the token.
std::optional<ConsoleLine> consoleLine(std::string_view json, const std::string& token);

// A fresh token for a run: 32 hex digits from the kernel's random source.
std::string consoleToken();

}  // namespace rt::desktop
