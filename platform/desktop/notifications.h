// Local notifications on the desktop: a schedule kept in the host's own local store (so it survives
// restarts), shown through the session's notification service (org.freedesktop.Notifications on D-Bus)
// when due. What fell due while the shell was closed is shown at the next start. Where no service
// answers, a log line says so and nothing fails.
//
// The schedule keeps the kMaxPending soonest entries, as phones do; the rest are dropped with one log line.
// Whatever one task of the loop changes (a page's request clears the schedule and adds each entry) is
// saved once, after it: a process killed in between leaves the schedule from before, whole.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/platform.h"

namespace rt::desktop {

class DesktopNotifications : public LocalNotifications {
public:
    static constexpr const char16_t* kStoreName = u"pelmo.notifications";
    static constexpr std::size_t kMaxPending = 64;
    using LogFn = std::function<void(std::string_view)>;

    // Reads the kept schedule; what is already due is shown from the loop, the rest is timed.
    DesktopNotifications(Clock& clock, LocalStores& stores, String appName, LogFn log);
    ~DesktopNotifications() override;  // saves a change not saved yet
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    void clearNotifications() override;
    // `time`: seconds from now (fraction kept); not a finite number: refused with a log line.
    void addNotification(const String& title, const String& content, double time) override;

    struct Entry {
        String title, content;
        double due;  // ms since 1970-01-01 UTC
    };
    std::vector<Entry> pending() const;
    // What was handed to the notification service (or would have been, had one answered), in order.
    const std::vector<Entry>& shown() const { return shown_; }

private:
    void load();
    void keep(Entry e);  // into the schedule, within the cap
    void changed();      // the schedule is saved and timed once the current task is done
    void settle();
    void save();
    void showDue();
    void arm();
    void show(const Entry& e);

    Clock& clock_;
    std::shared_ptr<LocalStore> store_;
    String appName_;
    LogFn log_;
    std::vector<Entry> pending_;
    std::vector<Entry> shown_;
    std::size_t dropped_ = 0;  // entries over the cap since the last settle
    bool settling_ = false;    // a settle is posted
    TimerId timer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rt::desktop
