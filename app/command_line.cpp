/*
 * Holds the help text and turns the argument list into one filled-in record of options. A leading
 * new selects a second, smaller grammar with its own options. Parsing goes from left to right and
 * stops at the first bad argument, whose message is returned in the record; a later option
 * overwrites an earlier one for the same setting.
 */
#include "app/command_line.h"

#include "platform/desktop/profiles.h"

namespace app {

const char* usage() {
    // Laid out as help2man reads it: the manual page is made from this text.
    return "Usage: pelmo [OPTION]...\n"
           "  or:  pelmo new DIR [--name NAME] [--id ID]\n"
           "Plays the HTML5 game of an application package full screen in an embedded web view, with\n"
           "storage, sound, notifications, network state and the Back key from the device.\n"
           "pelmo new writes a small runnable game package into DIR (a new or empty folder) to start\n"
           "from: its page, an icon, application.json (NAME: the folder's name; ID: org.example.NAME)\n"
           "and a README, and exits.\n"
           "\n"
           "  --app DIR            application package (www/, application.json); default: the bundled\n"
           "                       package in ../share/pelmo/package beside the binary\n"
           "  --data-dir DIR       everything the shell writes goes below DIR\n"
           "  --device NAME        desktop, android, iphone, ipad or windows\n"
           "  --screen WxH         full-screen size in pixels, overriding the device's\n"
           "  --settings FILE      deployment settings (JSON record), over the package's settings.json\n"
           "  --log FILE           also write every debug-log line to FILE\n"
           "  --network MODE       os (the machine's interfaces), wifi, mobile or none\n"
           "  --offline            the same as --network none\n"
           "  --automation SOCKET  serve the automation channel on a Unix socket\n"
           "  --dev                for a package being worked on: the page's console messages and\n"
           "                       uncaught errors on stderr, the page loaded again when a file below\n"
           "                       www/ changes, and what keeps the page from becoming ready on the\n"
           "                       screen with what to do about it\n"
           "  --inspect            --dev, with WebKit's inspector opened beside the window\n"
           "  -h, --help           print this help and exit\n"
           "  --version            print the version and exit\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    // Returns a copy of the record with the error set. What was parsed before it stays filled in,
    // so callers must look at error first.
    auto fail = [&](std::string msg) {
        cl.error = std::move(msg);
        return cl;
    };
    // The names are repeated in the error messages below and in the help text; a new one has to be
    // added in all three places.
    static const char* kDevices[] = {"desktop", "android", "iphone", "ipad", "windows"};
    static const char* kNetworks[] = {"os", "wifi", "mobile", "none"};

    // The word selects this grammar only as the first argument; later on it is an unknown argument
    // or an option's value.
    if (!args.empty() && args[0] == "new") {
        cl.newGame = true;
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a == "--name" || a == "--id") {
                // Whatever follows is taken as the value, even if it looks like an option: --name
                // --id makes the name "--id". An empty value is refused.
                if (i + 1 >= args.size() || args[i + 1].empty()) return fail(a + " needs a value");
                (a == "--name" ? cl.newName : cl.newId) = args[++i];
            } else if (a == "--help" || a == "-h") {
                cl.help = true;
            } else if (!a.empty() && a[0] != '-' && cl.newDir.empty()) {
                // A second folder fails the emptiness test above and is refused as unknown, as is
                // a name starting with a dash; ./-x gets through.
                cl.newDir = a;
            } else {
                return fail("unknown argument '" + a + "' (pelmo new DIR [--name NAME] [--id ID])");
            }
        }
        // A request for help needs no folder.
        if (cl.newDir.empty() && !cl.help) return fail("new needs the folder to write (pelmo new DIR)");
        return cl;
    }

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves the loop's own index past the value, so that it is not read as the next option. On
        // failure neither the index nor out changes.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size() || args[i + 1].empty()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--version") {
            cl.version = true;
        } else if (a == "--dev") {
            cl.dev = true;
        } else if (a == "--inspect") {
            cl.dev = cl.inspect = true;
        } else if (a == "--offline") {
            // The last one wins: --network wifi --offline gives none, the other way round gives
            // wifi.
            cl.network = "none";
        } else if (a == "--app" || a == "--data-dir" || a == "--device" || a == "--screen" ||
                   a == "--settings" || a == "--log" || a == "--network" || a == "--automation") {
            // An option taking a value has to be named both in the condition above and in the
            // chain below; one missing from the chain would end up being parsed as a screen size.
            if (!value(v)) return fail(a + " needs a value");
            if (a == "--app")
                cl.appDir = v;
            else if (a == "--data-dir")
                cl.dataDir = v;
            else if (a == "--settings")
                cl.settingsFile = v;
            else if (a == "--log")
                cl.logFile = v;
            else if (a == "--automation")
                cl.automationSocket = v;
            else if (a == "--device") {
                bool known = false;
                // Compares the text and not the pointers, since v is a std::string.
                for (auto* d : kDevices) known |= v == d;
                if (!known)
                    return fail("unknown device '" + v + "' (desktop, android, iphone, ipad, windows)");
                cl.device = v;
            } else if (a == "--network") {
                bool known = false;
                for (auto* n : kNetworks) known |= v == n;
                if (!known) return fail("unknown network mode '" + v + "' (os, wifi, mobile, none)");
                cl.network = v;
            } else {
                // What is left here is --screen. Width comes first: 1080x1920 is stored as the
                // pair 1080, 1920.
                auto wh = rt::desktop::parseScreenSize(v);
                if (!wh) return fail("bad screen size '" + v + "' (expected WxH, e.g. 1080x1920)");
                cl.screen = std::pair{wh->width, wh->height};
            }
        } else {
            return fail("unknown argument '" + a + "' (see pelmo --help)");
        }
    }
    return cl;
}

}  // namespace app
