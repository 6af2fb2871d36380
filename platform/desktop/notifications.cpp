/*
 * Holds a capped list of timed entries, mirrors it to a local store and sends each entry to the
 * session's D-Bus service once it is due. Changes go through keep and changed, which posts one
 * settle to save the list and re-arm the single timer. The timer runs showDue, which takes the due
 * entries out, shows them and arms again. Posted, timed and D-Bus callbacks can outlive the
 * object, so they hold a copy of alive_ and test it before using its members.
 */
#include "platform/desktop/notifications.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "platform/desktop/gobj.h"

namespace rt::desktop {

namespace {

constexpr double kLongestWaitMs =
    3600 * 1000.0;  // timers re-armed at least hourly (clock changes, long waits)

}  // namespace

DesktopNotifications::DesktopNotifications(Clock& clock, LocalStores& stores, String appName, LogFn log)
    : clock_(clock), store_(stores.open(kStoreName)), appName_(std::move(appName)), log_(std::move(log)) {
    load();
    // Posted, so that nothing is shown while the constructor still runs. showDue also arms the
    // timer for loaded entries that are not yet due.
    clock_.post([alive = alive_, this] {
        if (*alive) showDue();
    });
}

DesktopNotifications::~DesktopNotifications() {
    *alive_ = false;
    if (timer_) clock_.clearTimer(timer_);
    // The posted settle will find alive_ false and do nothing, so a change still waiting for it is
    // saved here.
    if (settling_) save();
}

void DesktopNotifications::load() {
    Value list = store_->data()->get(u"pending");
    if (!list.isList()) return;
    for (const auto& v : list.asList()) {
        // A malformed entry is skipped without losing the others. Only the due time is checked for
        // its type.
        if (!v.isRecord() || !v.get(u"due").isNumber()) continue;
        keep({v.get(u"title").toString(), v.get(u"content").toString(), v.get(u"due").asNumber()});
    }
    if (dropped_) changed();  // kept by an older version without the cap
}

// Past the cap the entry due last goes (of those due at the same time, the one added last), which may be
// the new one itself.
void DesktopNotifications::keep(Entry e) {
    if (pending_.size() < kMaxPending) {
        pending_.push_back(std::move(e));
        return;
    }
    ++dropped_;
    // The >= moves on to the later of equal entries: in a full list whose latest dues are 9 and 9,
    // the second is picked. A new entry due at 9 is then refused, one due at 7 replaces it.
    auto latest = pending_.begin();
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
        if (it->due >= latest->due) latest = it;
    if (e.due >= latest->due) return;
    pending_.erase(latest);
    // Appending keeps the list in the order of adding, which the choice among equal due times
    // relies on.
    pending_.push_back(std::move(e));
}

void DesktopNotifications::changed() {
    // One posted settle covers all changes made before it runs: a clear and ten adds are saved
    // once.
    if (settling_) return;
    settling_ = true;
    clock_.post([alive = alive_, this] {
        if (*alive) settle();
    });
}

void DesktopNotifications::settle() {
    // Reset first, so that a change made from here on posts a settle of its own.
    settling_ = false;
    if (dropped_)
        log_("notifications: the schedule keeps the " + std::to_string(kMaxPending) + " soonest; " +
             std::to_string(std::exchange(dropped_, 0)) + " dropped");
    save();
    arm();
}

void DesktopNotifications::save() {
    auto list = std::make_shared<List>();
    // The keys must stay the ones load reads; the stored list is replaced whole.
    for (const auto& e : pending_)
        list->push_back(Value::record({{u"title", e.title}, {u"content", e.content}, {u"due", e.due}}));
    store_->data()->set(u"pending", Value(list));
    store_->flush();  // the schedule is small and must outlive a killed process
}

std::vector<DesktopNotifications::Entry> DesktopNotifications::pending() const { return pending_; }

void DesktopNotifications::clearNotifications() {
    pending_.clear();
    changed();
}

void DesktopNotifications::addNotification(const String& title, const String& content, double time) {
    if (!std::isfinite(time)) {
        log_("notification \"" + toUtf8(title) + "\" refused: its time is not a number of seconds");
        return;
    }
    // A negative time counts as 0, and 1.5 is due 1500 ms from now. Even an entry due at once is
    // shown from the timer, not inside this call.
    keep({title, content, clock_.now() + std::max(0.0, time) * 1000});
    changed();
}

void DesktopNotifications::showDue() {
    double now = clock_.now();
    std::vector<Entry> due;
    std::erase_if(pending_, [&](const Entry& e) {
        if (e.due > now) return false;
        due.push_back(e);
        return true;
    });
    // Stable, so entries due at the same time are shown in the order they were added.
    std::stable_sort(due.begin(), due.end(), [](const Entry& a, const Entry& b) { return a.due < b.due; });
    // Saved without the due entries before they are shown, so a process ending in between does not
    // show them again at the next start.
    if (!due.empty()) save();
    for (const auto& e : due) show(e);
    arm();
}

void DesktopNotifications::arm() {
    if (timer_) clock_.clearTimer(timer_);
    timer_ = 0;
    if (pending_.empty()) return;
    double next = pending_.front().due;
    for (const auto& e : pending_) next = std::min(next, e.due);
    // An overdue entry waits 0 ms. One due in five hours wakes the timer after one hour; showDue
    // then finds nothing due and arms again.
    double wait = std::clamp(next - clock_.now(), 0.0, kLongestWaitMs);
    timer_ = clock_.setTimeout(wait, [alive = alive_, this] {
        if (!*alive) return;
        // The timer has fired, so arm must not clear its old id.
        timer_ = 0;
        showDue();
    });
}

void DesktopNotifications::show(const Entry& e) {
    shown_.push_back(e);
    struct Call {
        std::shared_ptr<bool> alive;
        DesktopNotifications* self;
        std::string title;
    };
    // The title is copied because the entry lives in showDue's local list, which is gone when the
    // answer arrives. Whichever callback ends the chain deletes the call, whether or not the
    // object still lives.
    auto* call = new Call{alive_, this, toUtf8(e.title)};
    std::string app = toUtf8(appName_), title = toUtf8(e.title);
    // Servers may read the body as markup; the page's text is shown as written.
    GChars body(g_markup_escape_text(toUtf8(e.content).c_str(), -1));
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* args = g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, "", title.c_str(), body.get(),
                                   &actions, &hints, -1);
    // Takes over the floating reference, so that args lasts until the bus callback, which releases
    // it on both of its paths.
    g_variant_ref_sink(args);
    // The bus is reached asynchronously: without a session bus nothing waits.
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* res, gpointer data) {
            auto* pair = static_cast<std::pair<Call*, GVariant*>*>(data);
            Call* call = pair->first;
            GVariant* args = pair->second;
            delete pair;
            GError* raw = nullptr;
            GDBusConnection* bus = g_bus_get_finish(res, &raw);
            if (!bus) {
                GErrorPtr err(raw);
                if (*call->alive)
                    call->self->log_("no notification service answers (no session bus: " +
                                     errorText(err.get()) + "); not shown: \"" + call->title + "\"");
                g_variant_unref(args);
                delete call;
                return;
            }
            // The shared session connection would end the process when the bus goes away; a notification
            // service is not worth that.
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_dbus_connection_call(
                bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                [](GObject* source, GAsyncResult* res, gpointer data) {
                    auto* call = static_cast<Call*>(data);
                    GError* raw = nullptr;
                    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &raw);
                    GErrorPtr err(raw);
                    if (reply) g_variant_unref(reply);
                    if (!reply && *call->alive)
                        call->self->log_("no notification service answers (" + errorText(err.get()) +
                                         "); not shown: \"" + call->title + "\"");
                    delete call;
                },
                call);
            // The pending D-Bus call keeps its own references to the arguments and the connection.
            g_variant_unref(args);
            g_object_unref(bus);
        },
        new std::pair<Call*, GVariant*>(call, args));
}

}  // namespace rt::desktop
