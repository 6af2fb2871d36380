// Changes below a folder, as GIO's file monitor reports them (inotify on Linux). Every folder below the root
// that `enter` lets in is watched, folders made later too. A burst of changes (an editor's save: a
// temporary file written, then renamed over the page) is told once, when it has settled: kSettleMs after
// the last change, or later while a file is still being written (at most kLongestWaitMs after the first).
//
//   FolderWatch watch(clock, "/games/tap", [](std::vector<std::filesystem::path> changed) { ... });
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

typedef struct _GFileMonitor GFileMonitor;
typedef struct _GFile GFile;

namespace rt::desktop {

class FolderWatch {
public:
    static constexpr double kSettleMs = 30;
    static constexpr double kLongestWaitMs = 1000;
    // The paths that changed (made, written, removed, renamed from or to), each once, in no set order.
    using Changed = std::function<void(std::vector<std::filesystem::path>)>;
    // Whether a folder below the root is watched (its path); all are without one.
    using Enter = std::function<bool(const std::filesystem::path&)>;

    // A root that cannot be watched leaves a log line, and nothing is told.
    FolderWatch(Clock& clock, std::filesystem::path root, Changed changed, Enter enter = {});
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    std::size_t watchedFolders() const { return monitors_.size(); }

private:
    static void onChanged(GFileMonitor*, GFile* file, GFile* other, int event, void* self);
    void watch(const std::filesystem::path& folder, bool below);
    void unwatch(const std::filesystem::path& folder);
    void note(const std::filesystem::path& p);
    void settle();

    Clock& clock_;
    std::filesystem::path root_;
    Changed changed_;
    Enter enter_;
    std::map<std::filesystem::path, GFileMonitor*> monitors_;
    std::set<std::filesystem::path> pending_;
    std::set<std::filesystem::path> writing_;  // written, and not yet closed
    TimerId timer_ = 0;
    double firstAt_ = -1;  // getTimer() of the burst's first change
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rt::desktop
