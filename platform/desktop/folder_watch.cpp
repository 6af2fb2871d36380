/*
 * Watches a folder tree through one GIO monitor per directory and reports changed paths in
 * batches. onChanged() keeps the set of monitors in step with the tree and passes paths to note(),
 * which collects them in pending_ and restarts a short timer. When that timer fires, settle()
 * either waits longer for files still being written or hands the batch to the callback. Monitors
 * and timers both call back into this object, so the destructor stops both.
 */
#include "platform/desktop/folder_watch.h"

#include <gio/gio.h>

#include <utility>

#include "platform/desktop/gobj.h"

namespace fs = std::filesystem;

namespace rt::desktop {

namespace {

// Gives an empty path for a null file, as when an event has no second file, and for one without a
// local path; note() ignores empty paths.
fs::path pathOf(GFile* file) {
    GChars p(file ? g_file_get_path(file) : nullptr);
    return p ? fs::path(p.get()) : fs::path();
}

// Compares by path parts, without touching the disk. Against root /a/b, /a/b/c gives "c" and is
// inside, while /a/bc gives "../bc" and is not. The root itself gives "." and counts as inside.
bool inside(const fs::path& p, const fs::path& root) {
    auto rel = p.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

FolderWatch::FolderWatch(Clock& clock, fs::path root, Changed changed, Enter enter)
    : clock_(clock), root_(std::move(root)), changed_(std::move(changed)), enter_(std::move(enter)) {
    watch(root_, false);
}

FolderWatch::~FolderWatch() {
    *alive_ = false;
    if (timer_) clock_.clearTimer(timer_);
    for (auto& [folder, monitor] : monitors_) {
        g_signal_handlers_disconnect_by_data(monitor, this);
        g_file_monitor_cancel(monitor);
        g_object_unref(monitor);
    }
}

// `below`: a folder made while watching; what it holds already was made in it, and is told as changed.
void FolderWatch::watch(const fs::path& folder, bool below) {
    // A new folder can be reached both by its own event and by the scan of its parent; the second
    // arrival stops here.
    if (monitors_.count(folder)) return;
    GFile* file = g_file_new_for_path(folder.c_str());
    GError* raw = nullptr;
    GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw);
    g_object_unref(file);
    GErrorPtr error(raw);
    if (!monitor) {
        if (Platform::installed())
            Platform::current().debugLog("folder watch: cannot watch " + folder.string() + ": " +
                                         errorText(error.get()));
        return;
    }
    // Connected before the listing below, so entries made during the scan can still arrive as
    // events. One seen both ways is harmless, since pending_ holds each path once.
    g_signal_connect(monitor, "changed", G_CALLBACK(&FolderWatch::onChanged), this);
    monitors_[folder] = monitor;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (below) note(p);
        // Symbolic links are not followed, so a link back to a parent can't cause endless
        // recursion. A folder refused by enter_ is skipped with its whole subtree; without enter_,
        // every folder is taken.
        if (it->is_directory(ec) && !it->is_symlink(ec) && (!enter_ || enter_(p))) watch(p, below);
    }
}

// Drops the monitors of the folder and of all below it. It is also called for plain files, which
// match no entry.
void FolderWatch::unwatch(const fs::path& folder) {
    for (auto it = monitors_.begin(); it != monitors_.end();) {
        if (it->first != folder && !inside(it->first, folder)) {
            ++it;
            continue;
        }
        g_signal_handlers_disconnect_by_data(it->second, this);
        g_file_monitor_cancel(it->second);
        g_object_unref(it->second);
        it = monitors_.erase(it);
    }
}

void FolderWatch::onChanged(GFileMonitor*, GFile* file, GFile* other, int event, void* data) {
    auto* self = static_cast<FolderWatch*>(data);
    const fs::path p = pathOf(file), q = pathOf(other);
    std::error_code ec;
    switch (event) {
        case G_FILE_MONITOR_EVENT_CHANGED:
            // Marked as being written until the done hint, a delete or a move takes it out;
            // settle() holds the batch back meanwhile.
            self->writing_.insert(p);
            self->note(p);
            break;
        case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
            self->writing_.erase(p);
            self->note(p);
            break;
        case G_FILE_MONITOR_EVENT_CREATED:
        case G_FILE_MONITOR_EVENT_MOVED_IN:
            self->note(p);
            if (fs::is_directory(fs::symlink_status(p, ec)) && (!self->enter_ || self->enter_(p)))
                self->watch(p, true);
            break;
        case G_FILE_MONITOR_EVENT_DELETED:
        case G_FILE_MONITOR_EVENT_MOVED_OUT:
            self->writing_.erase(p);
            self->note(p);
            self->unwatch(p);
            break;
        // The old name leaves and the new one arrives: renaming a to b reports both, drops the
        // monitors under a, then watches b and reports its contents as changed.
        case G_FILE_MONITOR_EVENT_RENAMED:
            self->writing_.erase(p);
            self->note(p);
            self->unwatch(p);
            if (!q.empty()) {
                self->note(q);
                if (fs::is_directory(fs::symlink_status(q, ec)) && (!self->enter_ || self->enter_(q)))
                    self->watch(q, true);
            }
            break;
        case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:  // touched: a maker asking for the page again
            self->note(p);
            break;
        default:
            break;
    }
}

void FolderWatch::note(const fs::path& p) {
    if (p.empty()) return;
    pending_.insert(p);
    // Negative means no batch is running. The time is kept from the first change, while the timer
    // restarts with each one.
    if (firstAt_ < 0) firstAt_ = clock_.getTimer();
    if (timer_) clock_.clearTimer(timer_);
    timer_ = clock_.setTimeout(kSettleMs, [this, alive = alive_] {
        if (*alive) settle();
    });
}

void FolderWatch::settle() {
    timer_ = 0;
    const double waited = clock_.getTimer() - firstAt_;
    // Waits another round while a write is unfinished, but only until kLongestWaitMs since the
    // first change, so a done hint that never comes doesn't hold the batch forever.
    if (!writing_.empty() && waited < kLongestWaitMs) {
        timer_ = clock_.setTimeout(kSettleMs, [this, alive = alive_] {
            if (*alive) settle();
        });
        return;
    }
    writing_.clear();
    firstAt_ = -1;
    // The batch is copied and the state cleared before the callback, so changes noted from then on
    // start a new batch.
    std::vector<fs::path> paths(pending_.begin(), pending_.end());
    pending_.clear();
    if (changed_ && !paths.empty()) guarded([&] { changed_(std::move(paths)); });
}

}  // namespace rt::desktop
