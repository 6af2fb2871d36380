// pelmo new DIR [--name N] [--id ID]: a small runnable game package to start from. It uses the page API
// (the `Pelmo` object): a button whose count the host keeps, a sound on each tap, and the Back key, which
// pauses the game before the shell asks to quit. Beside www/ it has its application.json, an icon and a
// short README.
#pragma once

#include <filesystem>
#include <string>

#include "runtime/value/result.h"

namespace app {

// The name's default is the folder's name; the id's is "org.example." and the name in letters and digits.
struct NewGame {
    std::filesystem::path dir;
    std::string name, id;
};

// Writes the package into `game.dir`, which must not exist yet or be an empty folder; what to do next, as
// lines to print, or the one-line reason nothing was written (a folder that holds something, a bad name or
// id). Nothing is left half written: a failure removes what this call made.
rt::Result<std::string> writeNewGame(NewGame game);

// Whether `id` is a reverse-DNS name that desktop entries and AppStream take (org.example.game).
bool validGameId(const std::string& id);

}  // namespace app
