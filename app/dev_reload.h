// Dev mode's live reload: a change below the package's www/ prepares the changed files again, alone, and
// loads the page again; the stores stay as they are, and the page's ready signal gets the start record.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "pelmo/Pelmo.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/folder_watch.h"

namespace app {

class DevReload {
public:
    // `application` gives the running application (none before it is made).
    DevReload(rt::desktop::DesktopPlatform& platform, std::filesystem::path appDir,
              std::function<std::shared_ptr<pelmo::Pelmo>()> application);

private:
    void changed(const std::vector<std::filesystem::path>& paths);

    rt::desktop::DesktopPlatform& platform_;
    std::filesystem::path appDir_;
    std::function<std::shared_ptr<pelmo::Pelmo>()> application_;
    std::unique_ptr<rt::desktop::FolderWatch> watch_;
};

}  // namespace app
