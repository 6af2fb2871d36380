/*
 * Builds a small game package on disk from text templates held here as constants. The name and id
 * are defaulted and checked first, then the target folder is checked or made, and the files are
 * written last. Marks such as @NAME@ are filled in on the way, with values escaped for JSON and
 * HTML, and the tap sound is computed. If a file cannot be written, those made so far are removed
 * and the reason is returned.
 */
#include "app/new_game.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <numbers>
#include <system_error>
#include <vector>

#include "pelmo/settings/Descriptor.h"
#include "runtime/value/json.h"

namespace fs = std::filesystem;

namespace app {

namespace {

// ---- the files, with @NAME@ and the like put in (HTML-escaped in HTML, as JSON strings in JSON)
// ---------------------------------

// application.json: the texts the player meets in the game's own words (the shell's are Chinese).
constexpr std::string_view kDescriptor = R"({
  "id": @ID@,
  "name": @NAME@,
  "version": "1.0.0",
  "summary": @SUMMARY@,
  "texts": {
    "loading": "Loading…",
    "exitQuestion": @QUESTION@,
    "exitYes": "Leave",
    "exitNo": "Stay",
    "offline": "No network: the game plays on without it."
  }
}
)";

// game.js finds its elements by the ids tap, count, menu and resume, so these change together with
// kGame. The script stands at the end of the body so that the elements exist when it runs.
constexpr std::string_view kIndex = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width">
<title>@NAME@</title>
<link rel="stylesheet" href="style.css">
</head>
<body>
<h1>@NAME@</h1>
<p><button id="tap">Tap</button></p>
<p>taps so far: <b id="count">0</b></p>
<div id="menu" hidden>
  <p>Paused. Back again to leave.</p>
  <button id="resume">Go on</button>
</div>
<script src="game.js"></script>
</body>
</html>
)";

// #menu gets no display rule here: one would override the hidden attribute that keeps the pause
// menu out of sight.
constexpr std::string_view kStyle =
    R"(/* The page is 640 units wide on every device: the shell scales it to the screen. */
body {
    margin: 0;
    padding: 48px 24px;
    font: 32px sans-serif;
    text-align: center;
    color: #1d3557;
    background: #f1faee;
}
button {
    font: inherit;
    padding: 24px 64px;
    border: 0;
    border-radius: 24px;
    color: white;
    background: #e63946;
}
#menu {
    margin-top: 48px;
    padding: 24px;
    border-radius: 24px;
    background: #a8dadc;
}
)";

// Written without a pass through filled, so @ts-check and @type stay as they are. The key count in
// asSetValue has to match start.shareObject.count, or the stored number is not found at the next
// load. Back is cancelled only while the menu is hidden; with the menu open, by Back or by
// deactivate, the event goes through.
constexpr std::string_view kGame = R"(// @ts-check
/* A button whose count the host keeps, a sound on every tap, and Back: the first press pauses the game,
   a press on the pause menu goes on to the shell's exit dialog. The shell puts the page API, the global
   `Pelmo` object, into the page before this script runs. */
const tap = /** @type {HTMLButtonElement} */ (document.getElementById('tap'));
const countText = /** @type {HTMLElement} */ (document.getElementById('count'));
const menu = /** @type {HTMLElement} */ (document.getElementById('menu'));
const resume = /** @type {HTMLButtonElement} */ (document.getElementById('resume'));

const SOUND = 'sound/tap.wav';
const sound = new Audio(SOUND);
let count = 0;
let hostSound = false;

function show() {
    countText.textContent = String(count);
}

// Every page load (a reload in dev mode too) gets the start record, with what was stored before.
Pelmo.ready.then((start) => {
    count = Number(start.shareObject.count) || 0;
    hostSound = start.isLocalSound; // phones and tablets play sound through the host
    show();
});

function playTap() {
    if (hostSound) {
        Pelmo.call('asPlaySound', { type: 'playLocalSound', url: { url: SOUND, loop: 0 } });
    } else {
        sound.currentTime = 0;
        sound.play().catch(() => {});
    }
}

tap.addEventListener('click', () => {
    count++;
    show();
    playTap();
    Pelmo.call('asSetValue', { key: 'count', value: count }).catch((e) => console.warn('not saved:', e));
});

resume.addEventListener('click', () => {
    menu.hidden = true;
});
// The game pauses when the player leaves it.
Pelmo.on('deactivate', () => {
    menu.hidden = false;
});
Pelmo.on('back', (event) => {
    if (menu.hidden) {
        menu.hidden = false;
        event.preventDefault(); // no exit dialog this time: Back paused the game
    }
});
)";

constexpr std::string_view kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect x="8" y="8" width="240" height="240" rx="48" fill="#1d3557"/>
  <circle cx="128" cy="128" r="72" fill="#e63946"/>
  <circle cx="128" cy="128" r="36" fill="#f1faee"/>
</svg>
)";

constexpr std::string_view kReadme = R"(# @NAME@

A game for the Pelmo shell: `www/` is the game (`index.html`, `game.js`, `style.css`, `sound/tap.wav`),
`application.json` says who it is (`id`, `name`, `version`, and the texts it shows instead of the
shell's), `icon.svg` is its icon once installed.

From the Pelmo tree:

    ./build/app/pelmo --dev --app @DIR@       # play it; every saved change below www/ reloads the page
    ./build/app/pelmo --inspect --app @DIR@   # the same, with WebKit's inspector open
    ./scripts/package @DIR@                   # a Debian package of it, in out/
    ./scripts/web @DIR@                       # its browser site, in out/web

`game.js` talks to the shell through the `Pelmo` object: `Pelmo.ready` gives the start record (what the
game stored before is in `shareObject`), `Pelmo.call("asSetValue", {key, value})` stores a value,
`Pelmo.call("asPlaySound", …)` plays a sound through the host on phones, and `Pelmo.on("back", …)` hears
the Back key (Escape on the desktop). The game guide of the Pelmo tree describes all of it.
)";

// The template with each "@KEY@" of `values` replaced, in one pass: a value is never read as a template.
std::string filled(std::string_view text,
                   std::initializer_list<std::pair<std::string_view, std::string>> values) {
    std::string out;
    // i moves by a whole key on a match and by one character otherwise. With "@DIR@" as the value
    // of @NAME@, the result holds the text @DIR@ and not the folder.
    for (std::size_t i = 0; i < text.size();) {
        bool hit = false;
        // Keys are tried only at an '@', so each has to start with one; an '@' that begins no key
        // is copied like other characters.
        if (text[i] == '@')
            for (const auto& [key, value] : values)
                if (text.substr(i, key.size()) == key) {
                    out += value;
                    i += key.size();
                    hit = true;
                    break;
                }
        if (!hit) out += text[i++];
    }
    return out;
}

// A short click: 80 ms of a falling 880 Hz tone, 16-bit mono PCM at 22050 Hz.
std::string tapSound() {
    // 22050 * 80 / 1000 gives 1764 samples, so 3528 bytes of sound data.
    constexpr int rate = 22050, samples = rate * 80 / 1000;
    std::string pcm;
    for (int i = 0; i < samples; ++i) {
        // The loudness falls in a straight line to almost nothing at the last sample, so the tone
        // does not break off; the pitch stays the same. The peak of 9000 fits well into 16 bits.
        const double t = double(i) / rate, fade = 1.0 - double(i) / samples;
        const auto v = std::int16_t(std::lround(9000 * fade * std::sin(2 * std::numbers::pi * 880 * t)));
        // WAV samples are little-endian, low byte first: -2 becomes FE FF.
        pcm.push_back(char(v & 0xFF));
        pcm.push_back(char((v >> 8) & 0xFF));
    }
    auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
        return s;
    };
    // The RIFF size counts what follows its own field: 36 bytes of header and the data, here 36 +
    // 3528 = 3564. The format fields (PCM, one channel, 44100 bytes a second, 2 bytes a frame, 16
    // bits) have to agree with the loop above.
    return "RIFF" + le(36 + std::uint32_t(pcm.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(std::uint32_t(pcm.size()), 4) +
           pcm;
}

// The name in lower-case letters and digits, runs of anything else as one '-'; a part of an id.
std::string idPart(const std::string& name) {
    std::string out;
    bool gap = false;
    for (unsigned char c : name) {
        // Bytes from 0x80 up count as a gap, whatever the locale says: "Café 2" gives "caf-2".
        if (std::isalnum(c) && c < 0x80) {
            // The '-' waits for the next kept character, so none stands at either end: " My Game!"
            // gives "my-game".
            if (gap && !out.empty()) out += '-';
            out += char(std::tolower(c));
            gap = false;
        } else {
            gap = true;
        }
    }
    if (out.empty()) return "game";
    // validGameId takes no part that starts with a digit, so "2048" becomes "game-2048".
    return std::isdigit(static_cast<unsigned char>(out[0])) ? "game-" + out : out;
}

}  // namespace

bool validGameId(const std::string& id) {
    std::size_t parts = 0, at = 0;
    for (;;) {
        const std::size_t dot = id.find('.', at);
        // After a final dot, at equals the size and substr gives an empty part, so "org.example."
        // is refused just as "org..game" is.
        const std::string part = id.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        if (part.empty() || !(std::isalpha(static_cast<unsigned char>(part[0])) || part[0] == '_'))
            return false;
        for (unsigned char c : part)
            if (!(c < 0x80 && (std::isalnum(c) || c == '_' || c == '-'))) return false;
        ++parts;
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return parts >= 2;
}

rt::Result<std::string> writeNewGame(NewGame game) {
    std::error_code ec;
    // Made absolute so that the README and the printed commands name the same folder wherever they
    // are run.
    const fs::path dir = fs::absolute(game.dir, ec).lexically_normal();
    if (game.name.empty()) game.name = dir.filename().string();
    if (game.name.empty()) return rt::failure("new: give the game a name with --name");
    // Bytes from 0x80 up pass, so UTF-8 names are accepted. A name taken from the folder is
    // checked too.
    for (unsigned char c : game.name)
        if (c < 0x20 || c == 0x7F) return rt::failure("new: the name holds a control character");
    // idPart gives a part that validGameId accepts, so the check below can turn away only an id
    // the caller gave.
    if (game.id.empty()) game.id = "org.example." + idPart(game.name);
    if (!validGameId(game.id))
        return rt::failure("new: \"" + game.id +
                           "\" is no reverse-DNS id (two or more parts of letters, digits, '_' and '-', each "
                           "starting with a letter, as org.example.game)");

    // Looks at a symbolic link itself and not at its target, so a link is refused even if it
    // points to an empty folder.
    const auto kind = fs::symlink_status(dir, ec).type();
    bool made = false;
    if (kind == fs::file_type::not_found) {
        if (!fs::create_directories(dir, ec))
            return rt::failure("new: cannot make the folder " + dir.string() + ": " + ec.message());
        made = true;
    } else if (kind != fs::file_type::directory) {
        return rt::failure("new: " + dir.string() + " is there already and is not a folder");
    } else if (!fs::is_empty(dir, ec)) {
        return rt::failure("new: " + dir.string() + " holds files already; give a new or empty folder");
    }

    // Laid out for a person to edit; each text a JSON string.
    auto json = [](const std::string& t) { return rt::stringifyUtf8(rt::Value(rt::fromUtf8(t))); };
    // json adds the quotes, so the template has none around its marks, and text around the name is
    // joined before the call to give one string.
    const std::string descriptor =
        filled(kDescriptor, {{"@ID@", json(game.id)},
                             {"@NAME@", json(game.name)},
                             {"@SUMMARY@", json("Tap, count and listen: " + game.name)},
                             {"@QUESTION@", json("Leave " + game.name + "?")}});
    const std::string name = pelmo::htmlEscaped(game.name);
    const std::vector<std::pair<fs::path, std::string>> files = {
        {"application.json", descriptor},
        {"icon.svg", std::string(kIcon)},
        {"README.md", filled(kReadme, {{"@NAME@", game.name}, {"@DIR@", dir.string()}})},
        {"www/index.html", filled(kIndex, {{"@NAME@", name}})},
        {"www/style.css", std::string(kStyle)},
        {"www/game.js", std::string(kGame)},
        {"www/sound/tap.wav", tapSound()},
    };
    for (const auto& [rel, bytes] : files) {
        const fs::path file = dir / rel;
        // A folder that cannot be made shows in the stream check below, because its file cannot be
        // opened then.
        fs::create_directories(file.parent_path(), ec);
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Closed before the check, so that a write that fails only at the final flush is noticed
        // too.
        out.close();
        if (!out) {
            // A folder that was there before stays. It was empty at the start, so removing the
            // first path part of each entry, such as www for www/sound/tap.wav, takes away only
            // what this loop made.
            const std::string reason = "new: cannot write " + file.string();
            if (made)
                fs::remove_all(dir, ec);
            else
                for (const auto& [r, b] : files) fs::remove_all(dir / *r.begin(), ec);
            return rt::failure(reason);
        }
    }
    const std::string at = dir.string();  // the commands run from the Pelmo tree, wherever that is
    return "a new game \"" + game.name + "\" (" + game.id + ") in " + dir.string() + "\n" +
           "  pelmo --dev --app " + at + "      play it; a saved change below www/ reloads the page\n" +
           "  ./scripts/package " + at + "      a Debian package of it (from the Pelmo tree)\n" +
           "  ./scripts/web " + at + "          its browser site (from the Pelmo tree)\n";
}

}  // namespace app
