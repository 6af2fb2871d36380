// LocalStoreManager on real SQLite files: both modes, truthiness, what reaches the disk and when.
#include <functional>

#include "tests/unit/store/store_fixture.h"

using pelmo::LocalStoreManager;
using namespace store_test;

namespace {

using M = LocalStoreManager;

// The top level the operations act on: the store's root, or the in-memory map in clean mode.
std::string visible() {
    // In clean mode the store on the disk and the in-memory map can differ, so reading the store
    // here would hide values set without mustSet. Call this while the run is alive: the closing
    // helpers destroy the platform it asks for the store.
    return json(M::isClean() ? rt::Value(M::cleanObject())
                             : rt::Value(rt::platform().stores().open(M::Name)->data()));
}

class StoreRuns : public Runs {};

TEST_F(StoreRuns, OperationsInBothModesInMemoryAndOnTheDiskAfterAKillAndAfterANormalClose) {
    // The three expected texts are compared as strings, so the keys must stand in the order the
    // JSON writer gives them.
    struct Case {
        const char* what;
        const char* before;  // on the disk when the run starts
        std::function<void()> steps;
        const char* memory;  // visible() after the steps
        const char* killed;  // on the disk when the run is killed after the steps
        const char* closed;  // on the disk after a normal close instead
    };
    const auto init = [] { M::initWithUser(u"jsObject"); };
    const Case cases[] = {
        {"first run: an empty user record", "{}", init, R"({"jsObject":{}})", "{}", R"({"jsObject":{}})"},
        {"the stored record is selected", R"({"jsObject":{"level":2}})", init, R"({"jsObject":{"level":2}})",
         R"({"jsObject":{"level":2}})", R"({"jsObject":{"level":2}})"},
        {"setMyValue stays in memory until a flush", "{}",
         [&] {
             // Neither call flushes, so the killed run finds not even the empty user record that
             // init makes.
             init();
             M::setMyValue(u"level", 3);
         },
         R"({"jsObject":{"level":3}})", "{}", R"({"jsObject":{"level":3}})"},
        {"a later saveValue writes the page's value too", "{}",
         [&] {
             // A flush writes the whole store: level 3 reaches the disk although saveValue names
             // another key.
             init();
             M::setMyValue(u"level", 3);
             M::saveValue(u"loginQQ_Data", rt::Value::record({{u"openid", u"o"}}));
         },
         R"({"jsObject":{"level":3},"loginQQ_Data":{"openid":"o"}})",
         R"({"jsObject":{"level":3},"loginQQ_Data":{"openid":"o"}})",
         R"({"jsObject":{"level":3},"loginQQ_Data":{"openid":"o"}})"},
        {"saveValue of null stores the key with null and flushes", "{}",
         [] { M::saveValue(u"loginQQ_Data", nullptr); }, R"({"loginQQ_Data":null})",
         R"({"loginQQ_Data":null})", R"({"loginQQ_Data":null})"},
        {"saveMyValue flushes", "{}",
         [&] {
             init();
             M::saveMyValue(u"k", u"v");
         },
         R"({"jsObject":{"k":"v"}})", R"({"jsObject":{"k":"v"}})", R"({"jsObject":{"k":"v"}})"},
        {"deleteMyObject removes truthy values only",
         R"({"jsObject":{"zero":0,"no":false,"empty":"","nil":null,"one":1,"rec":{}}})",
         [&] {
             init();
             // The first four keys hold falsy values and stay. An empty record counts as truthy,
             // so "rec" goes together with "one", and "absent" changes nothing. The deletions
             // alone do not flush, hence all six keys after a kill.
             for (auto k : {u"zero", u"no", u"empty", u"nil", u"one", u"rec", u"absent"})
                 M::deleteMyObject(k);
         },
         R"({"jsObject":{"zero":0,"no":false,"empty":"","nil":null}})",
         R"({"jsObject":{"zero":0,"no":false,"empty":"","nil":null,"one":1,"rec":{}}})",
         R"({"jsObject":{"zero":0,"no":false,"empty":"","nil":null}})"},
        {"deleteObject removes truthy values only", R"({"a":0,"b":"x"})",
         [] {
             // No user is selected here: these deletions act on the top level, where "a" holds 0
             // and stays.
             M::deleteObject(u"a");
             M::deleteObject(u"b");
         },
         R"({"a":0})", R"({"a":0,"b":"x"})", R"({"a":0})"},
        {"clearUserData keeps every key with null", R"({"jsObject":{"a":1,"b":"x"}})",
         [&] {
             init();
             M::clearUserData();
             // With the flush done before the run ends, the killed and the closed run must leave
             // the same nulls.
             M::flushData();
         },
         R"({"jsObject":{"a":null,"b":null}})", R"({"jsObject":{"a":null,"b":null}})",
         R"({"jsObject":{"a":null,"b":null}})"},
        {"clearAll erases at once; the page's record lives in memory", R"({"jsObject":{"a":1},"x":2})",
         [&] {
             // No flush follows that could write the old record away, so the "{}" after a kill
             // shows that clearAll itself reached the disk.
             M::clearAll();
             init();
             M::setMyValue(u"level", 9);
             M::saveMyValue(u"saved", 1);  // flushes the (empty) store, not the memory record
         },
         R"({"jsObject":{"level":9,"saved":1}})", "{}", "{}"},
        {"clean mode: saveValue without mustSet changes memory only", R"({"x":2})",
         [] {
             M::clearAll();
             M::saveValue(u"loginQQ_Data", u"d");
         },
         R"({"loginQQ_Data":"d"})", "{}", "{}"},
        {"clean mode: saveValue without mustSet flushes nothing, not even a mustSet write", R"({"x":2})",
         [] {
             M::clearAll();
             // With mustSet the value goes into the map and the store alike, but it waits there
             // for a flush: a kill loses it, a normal close writes it.
             M::setValue(u"kept", 1, true);
             M::saveValue(u"loginQQ_Data", u"d");
         },
         R"({"kept":1,"loginQQ_Data":"d"})", "{}", R"({"kept":1})"},
        {"clean mode: saveValue with mustSet writes its key", R"({"x":2})",
         [] {
             M::clearAll();
             M::saveValue(u"loginQQ_Data", u"d", true);
         },
         R"({"loginQQ_Data":"d"})", R"({"loginQQ_Data":"d"})", R"({"loginQQ_Data":"d"})"},
        {"clean mode: setMyValue with mustSet makes the stored user record", "{}",
         [&] {
             M::clearAll();
             init();
             M::setMyValue(u"a", 1, true);
             // Without mustSet "b" goes to the memory record alone, so the flush below has just
             // "a" to write.
             M::setMyValue(u"b", 2);
             M::flushData();
         },
         R"({"jsObject":{"a":1,"b":2}})", R"({"jsObject":{"a":1}})", R"({"jsObject":{"a":1}})"},
        {"clean mode: deleteObject removes falsy values too", R"({})",
         [] {
             M::clearAll();
             // The same 0 would survive deleteObject outside clean mode, as the row with
             // {"a":0,"b":"x"} shows.
             M::setValue(u"z", 0);
             M::deleteObject(u"z");
         },
         "{}", "{}", "{}"},
        {"clearAll with a user selected gives a fresh record", R"({"jsObject":{"a":1}})",
         [&] {
             init();
             // No second init is needed: the selected user gets an empty record in the map, while
             // the store stays empty.
             M::clearAll();
         },
         R"({"jsObject":{}})", "{}", "{}"},
        {"a stored non-record user value is replaced by an empty record", R"({"jsObject":5})", init,
         R"({"jsObject":{}})", R"({"jsObject":5})", R"({"jsObject":{}})"},
    };
    for (const Case& c : cases) {
        // Ending a run destroys it, so each row is played twice from the start, once for each
        // ending.
        for (bool normalClose : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (normalClose ? " / closed" : " / killed"));
            resetManagers();
            // Clears what the previous row left on the disk. The order matters: the folder goes
            // first, then seed writes the starting record, and the run opens it last.
            std::filesystem::remove_all(storage());
            seed(c.before);
            start();
            c.steps();
            EXPECT_EQ(visible(), c.memory);
            if (normalClose)
                closeNormally();
            else
                kill();
            // Read through a new platform on the same folder, so nothing held in the ended run's
            // memory can show up.
            EXPECT_EQ(stored(), normalClose ? c.closed : c.killed);
        }
    }
}

TEST_F(StoreRuns, TheUserRecordIsTheLiveStoredMap) {
    start();
    // Null means that no user is selected; a missing key of a selected user gives undefined
    // instead, as checked further down.
    EXPECT_TRUE(M::getMyValue(u"k").isNull()) << "no user selected yet";
    M::setMyValue(u"k", 1);  // nothing selected: nothing happens
    M::saveMyValue(u"k", 1);
    M::deleteMyObject(u"k");
    M::clearUserData();
    EXPECT_EQ(visible(), "{}");
    M::initWithUser(u"jsObject");
    // Both ways lead to the same record, so a write through setMyValue must be seen under the
    // top-level key without any copying back.
    EXPECT_EQ(M::getValue(u"jsObject").recordRef(), M::user());
    M::setMyValue(u"k", 1);
    EXPECT_EQ(M::getValue(u"jsObject").get(u"k").asNumber(), 1);
    EXPECT_TRUE(M::getMyValue(u"missing").isUndefined());
    EXPECT_EQ(M::userName(), std::optional<rt::String>(u"jsObject"));
    EXPECT_FALSE(M::isClean());
    M::clearAll();
    EXPECT_TRUE(M::isClean());
    EXPECT_TRUE(M::getValue(u"jsObject").isRecord());
    // Undefined rather than null: the user is still selected after clearAll, but the record is a
    // new one without "k".
    EXPECT_TRUE(M::getMyValue(u"k").isUndefined());
}

TEST_F(StoreRuns, FlushNoticesAreLoggedOnly) {
    auto& p = start();
    M::initWithUser(u"jsObject");
    M::initWithUser(u"jsObject");  // subscribed once
    M::flushData();
    p.clock().runPending();
    int lines = 0;
    // Each match adds 1. A second subscription would log the single flush twice.
    for (const auto& l : p.logLines()) lines += l == "LocalStoreManager: SharedObject.Flush.Success status";
    EXPECT_EQ(lines, 1) << ::testing::PrintToString(p.logLines());
}

// ---- writes that reach the disk by themselves ----

TEST_F(StoreRuns, APageWriteBurstIsFlushedOnceAfterAQuietSecond) {
    auto& p = start();
    M::initWithUser(u"jsObject");
    // Lets anything pending from the start run out and empties the log, so that the counts below
    // begin at 0.
    p.clock().runPending();
    p.clearLog();
    auto flushes = [&] {
        int n = 0;
        for (const auto& l : p.logLines()) n += l.find("Flush.Success") != std::string::npos;
        return n;
    };
    // The writes come at 0, 500 and 1000 ms, and each restarts the quiet second. The flush is
    // therefore due at 2000: nothing at 1999, one flush a millisecond later.
    M::setMyValue(u"a", 1);
    p.clock().advance(500);
    M::setMyValue(u"b", 2);
    p.clock().advance(500);
    M::deleteMyObject(u"a");
    p.clock().advance(999);
    EXPECT_EQ(flushes(), 0);
    // Opens the folder while the run is still alive and so sees what was flushed, not what the run
    // holds in memory.
    EXPECT_EQ(stored(), "{}");
    p.clock().advance(1);
    EXPECT_EQ(flushes(), 1);
    EXPECT_EQ(stored(), R"({"jsObject":{"b":2}})");
    p.clock().advance(5000);
    EXPECT_EQ(flushes(), 1) << "nothing more without writes";
    M::deleteMyObject(u"absent");  // no change, no flush
    p.clock().advance(5000);
    EXPECT_EQ(flushes(), 1);
}

TEST_F(StoreRuns, AnEndlessBurstIsStillFlushedEveryTenSeconds) {
    auto& p = start();
    M::initWithUser(u"jsObject");
    // The writes are closer together than the quiet second, which alone would not end before 10
    // 500. A record on the disk at 10 000 must come from the ten-second limit.
    for (int i = 0; i < 20; ++i) {  // a write every 500 ms for 10 s
        M::setMyValue(u"n", i);
        p.clock().advance(500);
    }
    // The first write came at 0; the flush is due at 10 000, just after the write of 9 500.
    EXPECT_EQ(stored(), R"({"jsObject":{"n":19}})");
}

TEST_F(StoreRuns, GoingToTheBackgroundFlushesAndAKillAfterItLosesNothing) {
    auto& p = start();
    M::initWithUser(u"jsObject");
    M::setMyValue(u"level", 7);
    M::setValue(u"other", 1);
    // The clock has not moved since the writes, so no timed flush can have saved them;
    // deactivating has to do it before the kill.
    p.app().deactivate();
    kill();
    EXPECT_EQ(stored(), R"({"jsObject":{"level":7},"other":1})");
}

TEST_F(StoreRuns, CleanModeKeepsEverythingInMemoryWhateverHappens) {
    seed(R"({"jsObject":{"old":1}})");
    auto& p = start();
    M::clearAll();
    M::initWithUser(u"jsObject");
    M::setMyValue(u"level", 7);
    // Long enough to pass both the quiet second and the ten-second limit.
    p.clock().advance(20000);
    p.app().deactivate();
    p.app().activate();
    kill();
    // The seeded "old" is gone as well, because clearAll erased the store.
    EXPECT_EQ(stored(), "{}");
}

TEST_F(StoreRuns, APendingQuietFlushDoesNotOutliveTheRun) {
    auto& p = start();
    M::initWithUser(u"jsObject");
    M::setMyValue(u"a", 1);
    // The write has started one timer; init alone adds none to the count.
    EXPECT_EQ(p.clock().timerCount(), 1u);
    M::flushData();  // the explicit flush covers the burst
    EXPECT_EQ(p.clock().timerCount(), 0u);
    M::setMyValue(u"b", 1);
    // The reset must drop the timer too, since the fixture resets the managers before it destroys
    // the platform whose clock holds it.
    M::reset();
    EXPECT_EQ(p.clock().timerCount(), 0u);
}

}  // namespace
