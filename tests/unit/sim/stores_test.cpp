// Local stores in SQLite: what reaches the disk, when, and what a later run finds.
#include <gtest/gtest.h>
#include <sqlite3.h>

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
    // Opening a second platform on the same folder reads what is on disk, not the live record a
    // running platform still holds. That lets the tests call this in the middle of a run as well
    // as after it. An empty record and a store that was never written both come back as "{}", so
    // this result cannot tell them apart.
    SimPlatform later(SimFolders{.storage = storage});
    return rt::stringifyUtf8(rt::Value(later.stores().open(name)->data()));
}

}  // namespace

TEST(SimStores, FlushWritesAtOnceAndReportsOnTheLoop) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    {
        SimPlatform sim(SimFolders{.storage = storage});
        auto store = sim.stores().open(u"qqClientGame_Main", u"/");
        EXPECT_EQ(store, sim.stores().open(u"qqClientGame_Main", u"/"));  // the same open store
        EXPECT_NE(store, sim.stores().open(u"qqClientGame_Main", u"/other"));
        // A non-ASCII key and value and a fractional number must all survive the trip through the
        // stored JSON unchanged.
        auto user = rt::Value::record({{u"名字", u"值"}, {u"n", 1.5}});
        store->data()->set(u"jsObject", user);
        // Leaving out the path gives the same record as "/", while "/other" above is a separate
        // store.
        EXPECT_EQ(sim.stores().open(u"qqClientGame_Main")->data(), store->data());  // the live record

        std::vector<std::string> notices;
        store->addEventListener(rt::StatusEvent::NET_STATUS,
                                rt::listenerFor<rt::StatusEvent>([&](rt::StatusEvent& e) {
                                    notices.push_back(rt::toUtf8(e.code) + " " + rt::toUtf8(e.level));
                                }));
        store->flush();
        EXPECT_TRUE(notices.empty());  // not inside flush: on the loop
        EXPECT_EQ(storedJson(storage, u"qqClientGame_Main"), R"({"jsObject":{"名字":"值","n":1.5}})");
        // The write is already done by this point. Running the pending work only delivers the
        // queued status event, and the vector comparison below also proves it arrives exactly
        // once.
        sim.clock().runPending();
        EXPECT_EQ(notices, std::vector<std::string>{"SharedObject.Flush.Success status"});
    }
    // The first run ended without a normal close, after the flush: the flushed data is there.
    EXPECT_EQ(storedJson(storage, u"qqClientGame_Main"), R"({"jsObject":{"名字":"值","n":1.5}})");
}

TEST(SimStores, PendingChangesReachTheDiskAtNormalCloseOrReleaseButNotOnAKill) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    {
        SimPlatform sim(SimFolders{.storage = storage});
        sim.stores().open(u"main")->data()->set(u"closed", true);
        auto released = sim.stores().open(u"released");
        released->data()->set(u"k", u"v");
        released.reset();  // the last holder lets go: its changes are written
        EXPECT_EQ(storedJson(storage, u"released"), R"({"k":"v"})");
        // Holding this handle keeps "main" an open store while exiting() runs. Without a holder,
        // the release rule just shown for "released" would apply instead.
        auto kept = sim.stores().open(u"main");
        EXPECT_TRUE(sim.app().exiting());  // a normal close writes every open store
        EXPECT_TRUE(sim.app().quit());
    }
    EXPECT_EQ(storedJson(storage, u"main"), R"({"closed":true})");
    {
        SimPlatform sim(SimFolders{.storage = storage});
        auto store = sim.stores().open(u"main");
        store->data()->set(u"lost", 1);
        // The handle is still alive here and is released at the end of the block, before the
        // platform, since locals are destroyed in reverse order. That release would normally
        // write, as reset() did above, so the check below proves that a kill turns it off.
        sim.kill();  // nothing written after this, not even when the handle goes
    }
    EXPECT_EQ(storedJson(storage, u"main"), R"({"closed":true})");
    {
        SimPlatform sim(SimFolders{.storage = storage});
        auto store = sim.stores().open(u"main");
        store->data()->set(u"viaExit", 2);
        sim.app().exit(0);  // quitting on request writes the stores after the current work
        // exit(0) has only queued the quit, so the disk still holds the old record. The write
        // happens in runPending() on the next line, and "closed" is kept because the store loaded
        // it when it was opened.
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
    // Taken before the clear, so the test can tell an emptied record from a newly made one.
    auto live = store->data();
    live->set(u"a", 1);
    store->flush();
    store->clear();
    EXPECT_EQ(store->data(), live);  // still the record handed out, now empty
    EXPECT_TRUE(live->empty());
    EXPECT_EQ(storedJson(storage, u"main"), "{}");
    live->set(u"b", 2);  // written again at a normal close
    // The store stays usable after a clear. Only "b" reaches the disk here, so the earlier "a"
    // does not come back.
    sim.app().exiting();
    EXPECT_EQ(storedJson(storage, u"main"), R"({"b":2})");
}

TEST(SimStores, UnreadableStoredDataGivesAnEmptyRecordAndALogLine) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    {
        SimPlatform sim(SimFolders{.storage = storage});
        auto s = sim.stores().open(u"broken");
        s->data()->set(u"x", 1);
        s->flush();
        // Flushed without any data so that the UPDATE below has a row to change. An UPDATE that
        // matches no row still returns SQLITE_OK, so the assertion there would not notice a
        // missing one.
        sim.stores().open(u"list")->flush();
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((storage / rt::common::kStoreDatabaseName).c_str(), &db), SQLITE_OK);
    // Two kinds of bad data: text cut off in the middle of an object, and valid JSON whose top
    // level is an array instead of a record.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE stores SET data = '{\"x\": 1,' WHERE name = 'broken';"
                           "UPDATE stores SET data = '[1,2]' WHERE name = 'list';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    SimPlatform sim(SimFolders{.storage = storage});
    for (const char16_t* name : {u"broken", u"list"}) {
        SCOPED_TRACE(rt::toUtf8(name));
        EXPECT_TRUE(sim.stores().open(name)->data()->empty());
        // The quotes are part of the searched text, so the log line must name the store in quotes.
        EXPECT_TRUE(sim.logContains("\"" + rt::toUtf8(name) + "\""))
            << ::testing::PrintToString(sim.logLines());
    }
}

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
            // A plain file now sits at the storage path, so the folder "sub" below it cannot be
            // created and the database has nowhere to go.
            rt::common::RealFiles files({});
            ASSERT_TRUE(support::succeeded(files.writeText(storage, u"not a folder")));
        }
        SimPlatform sim(SimFolders{.storage = c.storageIsAFile ? storage / "sub" : storage});
        auto store = sim.stores().open(u"main");
        auto rec = store->data();
        // The record contains itself, so turning it into JSON can never finish normally. Storage
        // works in this case, which leaves the data as the only cause of the failure.
        if (c.cyclicData) rec->set(u"self", rt::Value(rec));
        std::vector<std::string> notices;
        store->addEventListener(rt::StatusEvent::NET_STATUS,
                                rt::listenerFor<rt::StatusEvent>([&](rt::StatusEvent& e) {
                                    notices.push_back(rt::toUtf8(e.code) + " " + rt::toUtf8(e.level));
                                }));
        store->flush();
        // A failure is reported from the loop just like a success, so the pending work must run
        // before the notices are checked.
        sim.clock().runPending();
        EXPECT_EQ(notices, std::vector<std::string>{"SharedObject.Flush.Failed error"});
        EXPECT_TRUE(sim.logContains("flush failed")) << ::testing::PrintToString(sim.logLines());
        if (c.cyclicData) rec->remove(u"self");  // lets the record go
    }
}
