// pelmo: the shell on the Linux desktop. Parses the command line, reads the application package, makes
// the desktop device, starts the application on it and runs the loop until a normal close or a quit.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/automation/automation.h"
#include "app/command_line.h"
#include "app/dev_reload.h"
#include "app/new_game.h"
#include "pelmo/Pelmo.h"
#include "pelmo/lib/util/Diagnostics.h"
#include "pelmo/settings/Branding.h"
#include "pelmo/settings/Descriptor.h"
#include "pelmo/settings/Settings.h"
#include "platform/desktop/automation/automation_socket.h"
#include "platform/desktop/automation/desktop_host.h"
#include "platform/desktop/desktop_platform.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& reason) {
    std::cerr << "pelmo: " << reason << "\n";
    return 2;
}

// The bundled package lives beside the binary, installed or in the build tree: ../share/pelmo/package.
fs::path bundledPackage() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().parent_path() / "share" / "pelmo" / "package";
}

// The game's page, www/index.html, as the disk copies it (a file, not a link); without it the shell would
// sit on its loading screen for ever. The reason and what to do about it; no reason when the page is there.
struct Missing {
    std::string reason, advice;
};
Missing missingGamePage(const fs::path& appDir) {
    std::error_code ec;
    const fs::path www = appDir / "www", page = www / "index.html";
    const auto folder = fs::status(www, ec).type();
    if (folder == fs::file_type::not_found)
        return {
            "the application package has no www folder: " + www.string(),
            "make the folder www beside application.json, with the game's first page www/index.html in it"};
    if (folder != fs::file_type::directory)
        return {"the application package's www is not a folder: " + www.string(),
                "www must be the folder of the game's files, with its first page www/index.html"};
    const auto file = fs::symlink_status(page, ec).type();
    if (file == fs::file_type::regular) return {};
    if (file == fs::file_type::not_found)
        return {"the application package has no game page " + page.string() +
                    (fs::is_empty(www, ec) ? " (www is empty)" : ""),
                "the game's first page is www/index.html: write it there"};
    return {"the application package's game page is not a file: " + page.string(),
            "put the page itself at www/index.html: links are left out of the game"};
}

}  // namespace

int main(int argc, char** argv) {
    auto cl = app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!cl.error.empty()) return fail(cl.error);
    if (cl.help) {
        std::cout << app::usage();
        return 0;
    }
    // A maker's own files, with the maker's own file mode.
    if (cl.newGame) {
        auto written = app::writeNewGame({cl.newDir, cl.newName, cl.newId});
        if (!written) return fail(written.error());
        std::cout << "pelmo: " << *written;
        return 0;
    }
    // What the shell and its libraries (WebKit, SQLite) write is the user's alone.
    ::umask(0077);
    if (cl.version) {
        std::cout << "pelmo " << PELMO_VERSION << "\n";
        return 0;
    }

    fs::path appDir = cl.appDir.empty() ? bundledPackage() : fs::path(cl.appDir);
    std::error_code ec;
    if (cl.appDir.empty() && !fs::is_directory(appDir, ec))
        return fail("no bundled application package at " + appDir.string() + " (give one with --app DIR)");
    if (!fs::is_directory(appDir, ec))
        return fail("application folder not found: " + fs::absolute(appDir, ec).lexically_normal().string());
    appDir = fs::absolute(appDir, ec);
    auto read = pelmo::Descriptor::read(appDir);
    if (!read) return fail(read.error());
    const pelmo::Descriptor& descriptor = *read;
    if (auto picture = descriptor.branding.checkLoading(appDir, (appDir / "application.json").string());
        !picture)
        return fail(picture.error());
    // A maker's package may be on its way: dev mode starts all the same, says what is missing on the screen
    // and loads the page as soon as it is there.
    const Missing missing = missingGamePage(appDir);
    if (!missing.reason.empty() && !cl.dev) return fail(missing.reason);

    std::optional<fs::path> overrides;
    if (!cl.settingsFile.empty()) overrides = cl.settingsFile;
    auto settings = pelmo::Settings::load(appDir, overrides);
    if (!settings) return fail(settings.error());

    rt::desktop::DesktopOptions options;
    options.appDir = appDir;
    options.dataDir = cl.dataDir;
    options.device = cl.device;
    if (cl.screen) options.screen = rt::desktop::ScreenSize{cl.screen->first, cl.screen->second};
    options.logFile = cl.logFile;
    options.network = cl.network;
    options.descriptorId = descriptor.id;
    options.descriptorName = descriptor.name;
    options.descriptorVersion = descriptor.version;
    options.dev = cl.dev;
    options.inspect = cl.inspect;

    std::unique_ptr<rt::desktop::DesktopPlatform> platform;
    try {
        platform = std::make_unique<rt::desktop::DesktopPlatform>(options);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    rt::Platform::install(platform.get());
    pelmo::Settings::install(*settings);
    for (const auto& note : descriptor.branding.notes) platform->debugLog(note);
    pelmo::Branding::install(descriptor.branding);
    pelmo::Diagnostics::devMode = cl.dev;

    rt::desktop::DesktopHost host(*platform);
    app::Automation automation(host);
    std::unique_ptr<rt::desktop::AutomationSocket> socket;
    if (!cl.automationSocket.empty()) {
        socket = std::make_unique<rt::desktop::AutomationSocket>(
            [&](std::string_view line, std::function<void(std::string)> reply) {
                automation.handle(line, std::move(reply));
            },
            cl.automationSocket);
        if (auto opened = socket->open(); !opened) return fail(opened.error());
    }

    // The application starts from the loop, so that its errors reach the uncaught-error funnel.
    // The channel holds the application before its start sequence runs, so it sees it (its loading
    // screen, its error panel) also when the start fails.
    std::shared_ptr<pelmo::Pelmo> application;
    platform->post([&] {
        pelmo::Pelmo::create([&](std::shared_ptr<pelmo::Pelmo> p) {
            application = p;
            automation.setApplication(p);
        });
        if (!missing.reason.empty()) pelmo::Diagnostics::tell(missing.reason, missing.advice);
    });
    std::unique_ptr<app::DevReload> reload;
    if (cl.dev) reload = std::make_unique<app::DevReload>(*platform, appDir, [&] { return application; });
    int code = platform->run();
    reload.reset();
    socket.reset();
    rt::Platform::install(nullptr);
    return code;
}
