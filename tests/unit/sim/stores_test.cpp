// Local stores in SQLite: what reaches the disk, when, and what a later run finds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"
#include "tests/support/result.h"

using rt::sim::SimFolders;
using rt::sim::SimPlatform;
using rt::sim::TempDir;

namespace {

// The stored record of a later run, as JSON ("{}" when empty).
std::string storedJson(const std::filesystem::path& storage, const rt::String& name) {
    // Opens a second platform on the same folder, often while the first is still open, so the
    // result shows only what is on disk and never unsaved changes of a live record. It is a real
    // open: a store still in the older table is carried over by it.
    SimPlatform later(SimFolders{.storage = storage});
    return rt::stringifyUtf8(rt::Value(later.stores().open(name)->data()));
}

}  // namespace

// A flush has two halves that come apart here: the data is on disk when flush returns, while the
// status event waits for the loop. Reading the file before runPending shows that the write does
// not depend on the loop.
TEST(SimStores, FlushWritesAtOnceAndReportsOnTheLoop) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    {
        SimPlatform sim(SimFolders{.storage = storage});
        auto store = sim.stores().open(u"qqClientGame_Main", u"/");
        EXPECT_EQ(store, sim.stores().open(u"qqClientGame_Main", u"/"));  // the same open store
        // Name and location together identify a store, so the same name under another location is
        // a different one.
        EXPECT_NE(store, sim.stores().open(u"qqClientGame_Main", u"/other"));
        // A non-ASCII key and value and a fraction check that text and numbers survive the round
        // trip through the database unchanged.
        auto user = rt::Value::record({{u"名字", u"值"}, {u"n", 1.5}});
        store->data()->set(u"jsObject", user);
        // Leaving the location out gives the same record as "/", including changes not yet
        // flushed.
        EXPECT_EQ(sim.stores().open(u"qqClientGame_Main")->data(), store->data());  // the live record

        std::vector<std::string> notices;
        store->addEventListener(rt::StatusEvent::NET_STATUS,
                                rt::listenerFor<rt::StatusEvent>([&](rt::StatusEvent& e) {
                                    notices.push_back(rt::toUtf8(e.code) + " " + rt::toUtf8(e.level));
                                }));
        store->flush();
        EXPECT_TRUE(notices.empty());  // not inside flush: on the loop
        EXPECT_EQ(storedJson(storage, u"qqClientGame_Main"), R"({"jsObject":{"名字":"值","n":1.5}})");
        sim.clock().runPending();
        EXPECT_EQ(notices, std::vector<std::string>{"SharedObject.Flush.Success status"});
    }
    // The first run ended without a normal close, after the flush: the flushed data is there.
    EXPECT_EQ(storedJson(storage, u"qqClientGame_Main"), R"({"jsObject":{"名字":"值","n":1.5}})");
}

// Goes through the ways a store's changes can end: last handle released, normal close, kill, and
// exit on request. The blocks share one folder, so each later expectation builds on the record the
// earlier blocks left behind.
TEST(SimStores, PendingChangesReachTheDiskAtNormalCloseOrReleaseButNotOnAKill) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    {
        SimPlatform sim(SimFolders{.storage = storage});
        sim.stores().open(u"main")->data()->set(u"closed", true);
        auto released = sim.stores().open(u"released");
        released->data()->set(u"k", u"v");
        released.reset();  // the last holder lets go: its changes are written
        // Checked while the platform is still running, so the data can only have come from the
        // release above, not from a close.
        EXPECT_EQ(storedJson(storage, u"released"), R"({"k":"v"})");
        auto kept = sim.stores().open(u"main");
        EXPECT_TRUE(sim.app().exiting());  // a normal close writes every open store
        EXPECT_TRUE(sim.app().quit());
    }
    EXPECT_EQ(storedJson(storage, u"main"), R"({"closed":true})");
    {
        SimPlatform sim(SimFolders{.storage = storage});
        auto store = sim.stores().open(u"main");
        store->data()->set(u"lost", 1);
        // The handle is still held here and is destroyed before the platform at the end of the
        // block. Without the kill, that release would write "lost", as the release of the other
        // store did above.
        sim.kill();  // nothing written after this, not even when the handle goes
    }
    EXPECT_EQ(storedJson(storage, u"main"), R"({"closed":true})");
    {
        SimPlatform sim(SimFolders{.storage = storage});
        auto store = sim.stores().open(u"main");
        store->data()->set(u"viaExit", 2);
        sim.app().exit(0);  // quitting on request writes the stores after the current work
        // The exit is only queued at this point, so the disk still holds the old record; running
        // the loop is what adds "viaExit".
        EXPECT_EQ(storedJson(storage, u"main"), R"({"closed":true})");
        sim.clock().runPending();
    }
    EXPECT_EQ(storedJson(storage, u"main"), R"({"closed":true,"viaExit":2})");
}

TEST(SimStores, ClearEmptiesTheLiveRecordAndDeletesTheStoredCopyAtOnce) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    SimPlatform sim(SimFolders{.storage = storage});
    auto store = sim.stores().open(u"main");
    // Kept to show that clear empties this very object instead of putting a new one in its place;
    // code that holds the record stays connected to the store.
    auto live = store->data();
    live->set(u"a", 1);
    store->flush();
    store->clear();
    EXPECT_EQ(store->data(), live);  // still the record handed out, now empty
    EXPECT_TRUE(live->empty());
    // The stored copy is gone with no flush after the clear and no turn of the loop.
    EXPECT_EQ(storedJson(storage, u"main"), "{}");
    // The emptied record is still tracked: "b" is saved at the close, and the cleared "a" does not
    // come back.
    live->set(u"b", 2);  // written again at a normal close
    sim.app().exiting();
    EXPECT_EQ(storedJson(storage, u"main"), R"({"b":2})");
}

// Damage costs only the part it touches. A store whose single JSON text is bad opens empty, while
// one bad row in the row-per-key layout loses just its own key. Each case must leave a log line
// naming the store.
TEST(SimStores, UnreadableStoredDataGivesAnEmptyRecordAndALogLine) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    auto file = storage / rt::common::kStoreDatabaseName;
    {
        // This run creates the file with its tables, which the hand-written SQL below needs: both
        // "stores" and "store_rows" must exist by then.
        SimPlatform sim(SimFolders{.storage = storage});
        auto s = sim.stores().open(u"row");
        s->data()->set(u"x", 1);
        s->data()->set(u"y", 2);
        s->flush();
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Stores of the layout of before (a row of JSON per store) that is not a record, and a row of today's.
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO stores VALUES ('broken', '/', '{\"x\": 1,');"
                           "INSERT INTO stores VALUES ('list', '/', '[1,2]');"
                           "UPDATE store_rows SET data = '{\"x\": 1,' WHERE key = 'x' AND record ="
                           "  (SELECT id FROM store_records WHERE name = 'row' AND level = 0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    SimPlatform sim(SimFolders{.storage = storage});
    // "broken" is JSON cut short and "list" is valid JSON of the wrong kind, so both give "{}". In
    // "row" only the text of "x" was damaged, so "y" is still 2.
    for (auto [name, left] : {std::pair{u"broken", "{}"}, {u"list", "{}"}, {u"row", R"({"y":2})"}}) {
        SCOPED_TRACE(rt::toUtf8(name));
        EXPECT_EQ(rt::stringifyUtf8(rt::Value(sim.stores().open(name)->data())), left);
        EXPECT_TRUE(sim.logContains("\"" + rt::toUtf8(name) + "\""))
            << ::testing::PrintToString(sim.logLines());
    }
}

// The two causes strike at different places, the database and the conversion to JSON, but a
// listener must get the same single notice for both.
TEST(SimStores, AFailedFlushReportsFailedWithLevelError) {
    struct Case {
        const char* what;
        bool storageIsAFile;  // the database cannot be made
        bool cyclicData;      // the data cannot be written as JSON
    };
    for (const Case& c : {Case{"no database", true, false}, Case{"cyclic record", false, true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto storage = dir.path() / "storage";
        if (c.storageIsAFile) {
            // A plain file takes the place of the storage folder, so the path "storage/sub" used
            // below can never become a folder, and no database can be made in it.
            rt::common::RealFiles files({});
            ASSERT_TRUE(support::succeeded(files.writeText(storage, u"not a folder")));
        }
        SimPlatform sim(SimFolders{.storage = c.storageIsAFile ? storage / "sub" : storage});
        auto store = sim.stores().open(u"main");
        auto rec = store->data();
        // The record now contains itself, so no finite JSON text can describe it.
        if (c.cyclicData) rec->set(u"self", rt::Value(rec));
        std::vector<std::string> notices;
        store->addEventListener(rt::StatusEvent::NET_STATUS,
                                rt::listenerFor<rt::StatusEvent>([&](rt::StatusEvent& e) {
                                    notices.push_back(rt::toUtf8(e.code) + " " + rt::toUtf8(e.level));
                                }));
        store->flush();
        sim.clock().runPending();
        EXPECT_EQ(notices, std::vector<std::string>{"SharedObject.Flush.Failed error"});
        EXPECT_TRUE(sim.logContains("flush failed")) << ::testing::PrintToString(sim.logLines());
        if (c.cyclicData) rec->remove(u"self");  // lets the record go
    }
}

namespace {

// Returns the first column of each row as text, with NULL as an empty string. A file that does not
// open or SQL that does not compile also gives an empty list, the same as no rows.
std::vector<std::string> query(const std::filesystem::path& file, const char* sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) == SQLITE_OK)
            while (sqlite3_step(q) == SQLITE_ROW) {
                // SQLite owns this text and may drop it at the next step, so it is copied into the
                // result straight away.
                auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
                out.emplace_back(text ? text : "");
            }
        // The statement stays null if preparing failed, and finalizing null does nothing.
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return out;
}

// Runs one or more statements over a connection of its own, beside any the platform has open. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void exec(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(db);
}

}  // namespace

// A file written before stores were kept a row per key: one row of JSON per store, in the table "stores".
TEST(SimStores, AStoreOfTheLayoutOfBeforeIsCarriedOverWhenFirstOpened) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    auto file = storage / rt::common::kStoreDatabaseName;
    // SQLite creates a missing database file but not a missing folder.
    std::filesystem::create_directories(storage);
    // Written exactly as the stringifier prints it, without spaces and with keys in order, so the
    // loaded record can be compared as plain text. The 40 extra members make "jsObject" a large
    // record, and the null checks that a key without a value is kept.
    std::string page = "{\"jsObject\":{\"best\":12,\"名字\":\"值\",\"list\":[1,{\"a\":2}]";
    for (int i = 0; i < 40; ++i) page += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    page += "},\"loginQQ_Data\":null}";
    // The page is pasted into a quoted SQL literal, which works because it contains no single
    // quote.
    exec(file, ("PRAGMA journal_mode=WAL;"
                "CREATE TABLE stores (name TEXT NOT NULL, location TEXT NOT NULL, data TEXT NOT NULL,"
                "  PRIMARY KEY (name, location)) WITHOUT ROWID;"
                "INSERT INTO stores VALUES ('qqClientGame_Main', '/', '" +
                page + "'); INSERT INTO stores VALUES ('other', '/', '{\"k\":1}');")
                   .c_str());
    {
        SimPlatform sim(SimFolders{.storage = storage});
        auto s = sim.stores().open(u"qqClientGame_Main");
        EXPECT_EQ(rt::stringifyUtf8(rt::Value(s->data())), page);
        EXPECT_EQ(query(file, "SELECT name FROM stores"), std::vector<std::string>{"other"})
            << "carried over at the open, the other store when it is opened";
        sim.kill();  // no flush, no close: the carried-over copy is already there
    }
    EXPECT_EQ(storedJson(storage, u"qqClientGame_Main"), page);
    // This open is what carries "other" over, so it has to come before the check that the old
    // table is empty.
    EXPECT_EQ(storedJson(storage, u"other"), R"({"k":1})");
    EXPECT_TRUE(query(file, "SELECT name FROM stores").empty());
}

// Each row is a top-level key, or a member of a large record under one: a flush writes the rows of what
// changed since the last one, also what was changed in place inside a list or record, and nothing when
// nothing changed. (Triggers in the file note every row written.)
TEST(SimStores, AFlushWritesTheRowsOfWhatChangedAndNothingElse) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    auto file = storage / rt::common::kStoreDatabaseName;
    SimPlatform sim(SimFolders{.storage = storage});
    auto s = sim.stores().open(u"main");
    auto root = s->data();
    // Large enough to be stored a row per member, so a change shows up as "jsObject/k3". "small"
    // stays a single row under the top level and shows up as "/small".
    auto page = std::make_shared<rt::Record>();
    for (int i = 0; i < 40; ++i) page->set(u"k" + rt::numberToString(i), i);
    root->set(u"jsObject", rt::Value(page));
    root->set(u"small", rt::Value::record({{u"a", 1}}));
    root->set(u"n", 1);
    s->flush();
    // Added after the first flush, when the tables exist and the initial rows are already in, so
    // those are not noted. Triggers belong to the file and therefore fire for the platform's
    // connection too. The sign tells insert (+), update (=) or delete (-); the prefix is empty for
    // level 0, otherwise the record's key. Setting "n" thus gives "=/n".
    exec(file,
         "CREATE TABLE writes (what TEXT);"
         "CREATE VIEW path AS SELECT id, iif(level = 0, '', key) || '/' AS prefix FROM store_records;"
         "CREATE TRIGGER w1 AFTER INSERT ON store_rows BEGIN INSERT INTO writes"
         "  SELECT '+' || prefix || new.key FROM path WHERE id = new.record; END;"
         "CREATE TRIGGER w2 AFTER UPDATE ON store_rows BEGIN INSERT INTO writes"
         "  SELECT '=' || prefix || new.key FROM path WHERE id = new.record; END;"
         "CREATE TRIGGER w3 AFTER DELETE ON store_rows BEGIN INSERT INTO writes"
         "  SELECT '-' || prefix || old.key FROM path WHERE id = old.record; END;");

    // A copy of this value refers to the same record, so a later change through it must be noticed
    // in the store although the page itself is not touched.
    rt::Value held = rt::Value::record({{u"v", 1}});
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> written;
    };
    // The steps build on each other and must stay in this order: for example, "k5" becomes a
    // record in one step and is changed in place in the next two.
    const Step steps[] = {
        {"nothing", [] {}, {}},
        {"a member of the large record",
         [&] { root->get(u"jsObject").asRecord().set(u"k3", 7); },
         {"=jsObject/k3"}},
        {"a member added, one removed",
         [&] {
             page->set(u"new", true);
             page->remove(u"k4");
         },
         {"+jsObject/new", "-jsObject/k4"}},
        {"a member removed and added again (it goes last)",
         [&] {
             // Both calls fall between two flushes, so they come out as one update of the row, not
             // as a delete and an insert.
             page->remove(u"k1");
             page->set(u"k1", u"again");
         },
         {"=jsObject/k1"}},
        {"a top-level key", [&] { root->set(u"n", 2); }, {"=/n"}},
        {"inside a small record, in place",
         [&] { root->get(u"small").asRecord().set(u"a", 5); },
         {"=/small"}},
        {"a record as a member",
         [&] {
             page->set(u"k5", rt::Value::record({{u"x", 1}}));
         },
         {"=jsObject/k5"}},
        {"inside it, in place", [&] { page->get(u"k5").asRecord().set(u"x", 2); }, {"=jsObject/k5"}},
        {"inside it, reached by iterating",
         [&] {
             // Iterating hands out a const value, yet the record behind it can still be changed,
             // with no call to set on the page that could announce it.
             for (const auto& [k, v] : *page)
                 if (k == u"k5") v.asRecord().set(u"x", 3);
         },
         {"=jsObject/k5"}},
        {"a list as a member", [&] { page->set(u"list", rt::Value::list({1})); }, {"+jsObject/list"}},
        {"inside it, in place",
         [&] { page->get(u"list").asList().push_back(rt::Value(2)); },
         {"=jsObject/list"}},
        {"a record held elsewhere too", [&] { page->set(u"held", held); }, {"+jsObject/held"}},
        {"changed through the other holder", [&] { held.asRecord().set(u"v", 2); }, {"=jsObject/held"}},
        {"nothing again", [] {}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Empties the notes so that each step sees only the rows of its own flush.
        exec(file, "DELETE FROM writes");
        step.change();
        s->flush();
        std::vector<std::string> written = query(file, "SELECT what FROM writes ORDER BY what");
        std::vector<std::string> want = step.written;
        // Plain byte order, as in the query's ORDER BY: "+" sorts before "-", and "-" before "=".
        std::sort(want.begin(), want.end());
        EXPECT_EQ(written, want);
    }
    // After all the partial writes, a fresh load must equal the live record, key order included:
    // "k1", removed and added again, has to come after "new".
    EXPECT_EQ(storedJson(storage, u"main"), rt::stringifyUtf8(rt::Value(root)));
}
