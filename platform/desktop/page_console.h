// What a page's scripts say, as a maker needs to read it: each console message and each uncaught error
// with the address and line it came from. A script put at the start of the application's own top-level
// pages, in the page's world, sees them and hands them on as events on the document to a relay in a script
// world of its own, the only one with the script message handler: a foreign page or a frame of another
// origin has no way to it (as with the page channel).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rt::desktop {

inline constexpr const char* kConsoleChannel = "pelmoConsole";
inline constexpr const char* kConsoleWorld = "pelmo-console";

// The script in the page's world, and the relay in kConsoleWorld.
std::string_view consoleScript();
std::string_view consoleRelayScript();

struct ConsoleLine {
    std::string text;     // "page console.warn: low on cats (pelmo://app/game/game.js:12:5)"
    bool error = false;   // an uncaught error or an unhandled rejection, not a console call
    std::string message;  // the error's own text with its place, for a diagnosis
};

// The line of one message the relay posted (its JSON text); nullopt for anything else.
std::optional<ConsoleLine> consoleLine(std::string_view json);

}  // namespace rt::desktop
