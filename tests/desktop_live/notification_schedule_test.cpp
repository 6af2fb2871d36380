// The desktop's notification schedule as the page replaces it: one save for a whole replacement, so that a
// process killed in the middle leaves the old schedule or the new one, and a cap on its length.
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "desktop_live/live_fixture.h"
#include "pelmo/phoneUtil/LocalNotifyManage.h"
#include "runtime/value/json.h"

using namespace rt;
using pelmo::LocalNotifyManage;
using rt::desktop::DesktopNotifications;

namespace {

// Replaces the notification schedule through LocalNotifyManage and compares three views of it: the
// platform's pending list, the row in the SQLite store file, and the run's debug log. The
// page-side calls only change the schedule in memory; the save comes when a test turns the loop
// with spin(), so where spin() stands decides whether the file should hold the old or the new
// list. The manager is reached through a static instance that the fixture does not own, so it is
// reset before the platform starts and again before it stops.
class Schedule : public live::LiveDesktop {
protected:
    void SetUp() override {
        LocalNotifyManage::reset();
        live::LiveDesktop::SetUp();
    }
    void TearDown() override {
        LocalNotifyManage::reset();
        live::LiveDesktop::TearDown();
    }

    // The contents of the schedule in the store file, as another process would find it now.
    std::vector<std::string> stored() const {
        // Any failure on the way (no file, no row, text that does not parse, a value that is not a
        // list) gives an empty vector, so a test expecting entries fails on the comparison. The
        // separate read-only connection sees committed data only, which is what a process started
        // after a kill would find.
        std::vector<std::string> out;
        sqlite3* db = nullptr;
        auto file = dir.path() / "data" / "storage" / "local-stores.sqlite";
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* q = nullptr;
            if (sqlite3_prepare_v2(
                    db,
                    "SELECT data FROM store_rows WHERE key = 'pending' AND record ="
                    " (SELECT id FROM store_records WHERE name = 'pelmo.notifications' AND level = 0)",
                    -1, &q, nullptr) == SQLITE_OK &&
                sqlite3_step(q) == SQLITE_ROW) {
                auto parsed = parseJsonUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
                Value list = parsed.ok() ? parsed.value : Value();
                if (list.isList())
                    for (const auto& e : list.asList()) out.push_back(toUtf8(e.get(u"content").toString()));
            }
            // The statement has to be finalized before the connection closes, and the text read
            // from it is valid only until then, so it is parsed above.
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return out;
    }

    int logLinesWith(const std::string& text) const {
        std::ifstream in(logFile);
        int n = 0;
        // The comparison adds 0 or 1, so a line with the text twice still counts once.
        for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
        return n;
    }
};

std::string nth(const char* what, int i) { return what + std::to_string(i); }

TEST_F(Schedule, AReplacementIsOneSaveAndTheStoredScheduleIsTheOldOrTheNewOneWhole) {
    auto* m = LocalNotifyManage::getInstance();
    int saves = 0;
    auto store = platform->stores().open(DesktopNotifications::kStoreName);
    store->addEventListener(StatusEvent::NET_STATUS, listener([&](Event&) { ++saves; }));
    std::vector<std::string> before, after;
    m->clearAllNotify();
    for (int i = 0; i < 3; ++i) {
        before.push_back(nth("old ", i));
        m->addNotify(u"Brimsy", fromUtf8(before.back()), 3600);
    }
    // Lets the first schedule reach the file, so that there is a complete old version to compare
    // with.
    spin();
    ASSERT_EQ(stored(), before);

    saves = 0;
    m->clearAllNotify();
    for (int i = 0; i < 40; ++i) {
        // Halfway through, 20 new entries are in memory but the loop has not turned since the
        // clearing, so the file must still hold the three old ones.
        if (i == 20) {
            ASSERT_EQ(stored(), before) << "killed here, the old schedule would be kept whole";
        }
        after.push_back(nth("new ", i));
        m->addNotify(u"Brimsy", fromUtf8(after.back()), 3600 + i);
    }
    spin();
    EXPECT_EQ(stored(), after);
    EXPECT_EQ(saves, 1);
}

TEST_F(Schedule, KeepsTheSoonest64AndSaysOnceHowManyItDropped) {
    auto* m = LocalNotifyManage::getInstance();
    m->clearAllNotify();
    std::set<std::string> soonest;
    for (int i = 0; i < 100; ++i) {
        // 37 and 100 share no factor, so no place repeats: i = 2 gives 74 and is dropped, i = 3
        // gives 111 % 100 = 11 and is kept.
        int order = (i * 37) % 100;  // every place from 0 to 99 once, out of order
        if (order < 64) soonest.insert(nth("n", i));
        m->addNotify(u"Brimsy", fromUtf8(nth("n", i)), 1000 + order);
    }
    spin();
    std::set<std::string> kept;
    for (const auto& e : platform->localNotifications()->pending()) kept.insert(toUtf8(e.content));
    EXPECT_EQ(kept, soonest);
    auto file = stored();
    EXPECT_EQ(std::set<std::string>(file.begin(), file.end()), soonest);
    // 100 entries less the 64 kept leave 36, reported in a single line rather than one per entry.
    EXPECT_EQ(logLinesWith("36 dropped"), 1);

    // All due at once: no more are shown than the schedule keeps.
    m->clearAllNotify();
    for (int i = 0; i < 301; ++i) m->addNotify(u"Brimsy", fromUtf8(nth("due ", i)), 0);
    ASSERT_TRUE(spinUntil([&] { return platform->localNotifications()->shown().size() >= 64; }));
    // The predicate never holds, so this simply runs the loop for 300 ms more, giving a surplus
    // 65th notification time to appear before the exact count is checked.
    spinUntil([] { return false; }, 300);
    const auto& shown = platform->localNotifications()->shown();
    ASSERT_EQ(shown.size(), 64u);
    // With equal due times the order of adding decides, so entries 0 to 63 stay and 301 - 64 = 237
    // are dropped.
    EXPECT_EQ(toUtf8(shown.front().content), "due 0");
    EXPECT_EQ(toUtf8(shown.back().content), "due 63");
    EXPECT_EQ(logLinesWith("237 dropped"), 1);
}

}  // namespace
