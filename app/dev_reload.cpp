#include "app/dev_reload.h"

#include <algorithm>
#include <string>

#include "pelmo/bridge/CorlithDisk.h"

namespace fs = std::filesystem;

namespace app {

DevReload::DevReload(rt::desktop::DesktopPlatform& platform, fs::path appDir,
                     std::function<std::shared_ptr<pelmo::Pelmo>()> application)
    : platform_(platform), appDir_(std::move(appDir)), application_(std::move(application)) {
    // The package folder itself, for a www made later, and everything below www; nothing else.
    const fs::path www = appDir_ / "www";
    watch_ = std::make_unique<rt::desktop::FolderWatch>(
        platform_.clock(), appDir_, [this](std::vector<fs::path> paths) { changed(paths); },
        [www](const fs::path& folder) {
            auto rel = folder.lexically_relative(www);
            return !rel.empty() && *rel.begin() != "..";
        });
}

void DevReload::changed(const std::vector<fs::path>& paths) {
    const fs::path www = appDir_ / "www";
    std::vector<fs::path> game;
    for (const auto& p : paths) {
        // A www made or moved in is told with everything in it.
        auto rel = p.lexically_relative(www);
        if (p == www) continue;
        if (!rel.empty() && *rel.begin() != "..") {
            game.push_back(rel);
        } else if (p.filename() == "application.json" || p.filename() == "settings.json") {
            platform_.debugLog("dev: " + p.filename().string() +
                               " changed; it is read again at the next start");
        }
    }
    auto app = application_();
    // Before the page view is made, the start's own preparation takes every file as it is.
    if (game.empty() || !app || !app->webView) return;
    std::sort(game.begin(), game.end());
    std::string names;
    try {
        for (const auto& rel : game)
            if (pelmo::CorlithDisk::prepareAgain(rel))
                names += (names.empty() ? "" : ", ") + rel.generic_string();
    } catch (const std::exception& e) {
        platform_.debugLog(std::string("dev: the changed files cannot be prepared: ") + e.what());
        return;
    }
    if (names.empty()) return;
    platform_.debugLog("dev: prepared again: " + names + "; loading the page again");
    app->reloadPage();
}

}  // namespace app
