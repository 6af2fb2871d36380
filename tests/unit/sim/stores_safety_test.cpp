// A player's progress in the SQLite stores: private files, failed flushes that lose nothing, damaged
// databases kept for recovery, and a process killed at any moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "runtime/value/json.h"

using rt::sim::SimFolders;
using rt::sim::SimPlatform;
using rt::sim::TempDir;
namespace fs = std::filesystem;

namespace {

// Goes through a second platform opened on the same folder, so the text shows what has reached the
// disk and not what another SimPlatform still holds in memory. Tests call it while their own
// platform is open as well as after it is gone.
std::string storedJson(const fs::path& storage, const rt::String& name = u"main") {
    SimPlatform later(SimFolders{.storage = storage});
    return rt::stringifyUtf8(rt::Value(later.stores().open(name)->data()));
}

// Assigns through the record that data() points to, so the whole root of the store is replaced and
// not merged; the text has to parse to a JSON object. The platform is gone on return, so what a
// test opens next starts from the files.
void seed(const fs::path& storage, const std::string& record, const rt::String& name = u"main") {
    SimPlatform earlier(SimFolders{.storage = storage});
    auto s = earlier.stores().open(name);
    *s->data() = rt::parseJsonUtf8(record).value.asRecord();
    s->flush();
}

// The listener holds a reference to the given vector and appends to it as events come in, so the
// vector has to live as long as the store can still report. Tests run the clock's pending work
// before they read it.
std::vector<std::string> noticesOf(rt::LocalStore& s, std::vector<std::string>& out) {
    s.addEventListener(
        rt::StatusEvent::NET_STATUS,
        rt::listenerFor<rt::StatusEvent>([&out](rt::StatusEvent& e) { out.push_back(rt::toUtf8(e.code)); }));
    return out;
}

// Answers 0 for a file that cannot be examined, so a missing file never passes for one with the
// expected mode. The mask keeps the set-id and sticky bits too, so a stray one also fails a
// comparison with 0600 or 0700.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Gives "ok" for a sound database, otherwise the first problem SQLite reports or its error
// message. Opened without the CREATE flag: a missing file answers "cannot open" where a newly made
// empty database would pass the check.
std::string integrity(const fs::path& db) {
    sqlite3* h = nullptr;
    std::string out = "cannot open";
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        else
            out = sqlite3_errmsg(h);
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return out;
}

// Rows of the database, one text per row ("a|b" for two columns); a table that is not there gives none.
std::vector<std::string> rows(const fs::path& db, const char* sql) {
    sqlite3* h = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &q, nullptr) == SQLITE_OK)
            while (sqlite3_step(q) == SQLITE_ROW) {
                std::string row;
                for (int i = 0; i < sqlite3_column_count(q); ++i) {
                    // SQLite hands out a null pointer for an SQL NULL, which becomes empty text
                    // here; a query that must tell the two apart uses coalesce. The pointer holds
                    // only until the next step, so the text is copied into the row at once.
                    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, i));
                    row += (i ? "|" : "") + std::string(text ? text : "");
                }
                out.push_back(row);
            }
        sqlite3_finalize(q);
    }
    sqlite3_close(h);
    return out;
}

// A store as the layout of before kept it: one row of JSON per store, in the table that layout made.
void oldLayout(const fs::path& db, const std::string& name, const std::string& data) {
    // No platform has run on this folder yet when the old layout is laid down, and SQLite makes a
    // missing file but not a missing folder.
    fs::create_directories(db.parent_path());
    sqlite3* h = nullptr;
    // A failed ASSERT returns from this helper alone, which is why it returns void; the calling
    // test carries on and fails at its later checks.
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h,
                           "PRAGMA journal_mode=WAL;"
                           "CREATE TABLE IF NOT EXISTS stores ("
                           "  name TEXT NOT NULL, location TEXT NOT NULL, data TEXT NOT NULL,"
                           "  PRIMARY KEY (name, location)) WITHOUT ROWID;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(h, "INSERT OR REPLACE INTO stores VALUES (?1, '/', ?2)", -1, &q, nullptr);
    sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 2, data.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(q), SQLITE_DONE);
    sqlite3_finalize(q);
    sqlite3_close(h);
}

// A file that cannot be opened reads as an empty string, so a caller that depends on the file
// being there has to check for that.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The folder starts open to everybody, so the test shows that opening the stores narrows an
// existing folder and not just one they make themselves.
TEST(StoreSafety, TheDatabaseAndItsJournalFilesAreTheUsersAlone) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    fs::create_directories(storage);
    fs::permissions(storage, fs::perms::all);  // a lax folder from before
    SimPlatform sim(SimFolders{.storage = storage});
    auto s = sim.stores().open(u"main");
    s->data()->set(u"k", 1);
    s->flush();
    auto db = storage / rt::common::kStoreDatabaseName;
    EXPECT_EQ(modeOf(storage), 0700u);
    // The empty suffix is the database itself. SQLite normally removes the -wal and -shm files
    // when the last connection closes, so they are looked at while sim is still in scope.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        ASSERT_TRUE(fs::exists(db.string() + suffix));
        EXPECT_EQ(modeOf(db.string() + suffix), 0600u);
    }
}

// The second platform only reads the store: the mode has to be put right by the opening, without
// waiting for a write.
TEST(StoreSafety, AnExistingLaxDatabaseIsMadePrivateWhenOpened) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    seed(storage, R"({"k":1})");
    auto db = storage / rt::common::kStoreDatabaseName;
    ::chmod(db.c_str(), 0644);
    SimPlatform sim(SimFolders{.storage = storage});
    EXPECT_EQ(rt::stringifyUtf8(rt::Value(sim.stores().open(u"main")->data())), R"({"k":1})");
    EXPECT_EQ(modeOf(db), 0600u);
}

TEST(StoreSafety, ADamagedDatabaseIsMovedAsideAndAFreshOneStarted) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& db)> damage;
    };
    const Case cases[] = {
        {"not a database at all",
         [](const fs::path& db) {
             std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
         }},
        {"its pages overwritten",
         [](const fs::path& db) {
             std::string bytes = readFile(db);
             // The first 4096 bytes stay, and with them the 100-byte SQLite header, so the file
             // still looks like a database and the damage shows only in what lies behind. The
             // 20000-byte value seeded below makes sure there is something behind.
             for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = char(0xA5);
             std::ofstream(db, std::ios::binary | std::ios::trunc) << bytes;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto storage = dir.path() / "storage";
        std::string big(20000, 'v');  // several pages
        seed(storage, "{\"k\":\"" + big + "\"}");
        seed(storage, R"({"x":1})", u"other");
        auto db = storage / rt::common::kStoreDatabaseName;
        {
            // Folded into the database file, so the damage is not undone by the journal.
            sqlite3* h = nullptr;
            sqlite3_open(db.c_str(), &h);
            sqlite3_exec(h, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
            sqlite3_close(h);
        }
        c.damage(db);
        // Taken before the platform opens the file, so the copy moved aside can be compared byte
        // for byte with what was found.
        std::string damaged = readFile(db);

        SimPlatform sim(SimFolders{.storage = storage});
        auto s = sim.stores().open(u"main");
        EXPECT_TRUE(s->data()->empty());
        EXPECT_TRUE(sim.logContains("is damaged")) << ::testing::PrintToString(sim.logLines());
        EXPECT_TRUE(sim.logContains("moved aside as " + db.string() + ".corrupt-"));
        std::vector<fs::path> aside;
        // The name goes on after "corrupt-" with a part the test does not know, so the folder is
        // searched by prefix. Journal files moved along with the database share that prefix and
        // are left out, or the count below could exceed one.
        for (const auto& e : fs::directory_iterator(storage))
            if (e.path().filename().string().rfind("localstores.db.corrupt-", 0) == 0 &&
                e.path().filename().string().find("-wal") == std::string::npos &&
                e.path().filename().string().find("-shm") == std::string::npos)
                aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), damaged) << "kept as it was, for recovery";
        EXPECT_EQ(modeOf(aside[0]), 0600u);

        s->data()->set(u"fresh", true);
        s->flush();
        // Only the new key is there: nothing seeded before the damage leaks into the fresh
        // database.
        EXPECT_EQ(storedJson(storage), R"({"fresh":true})");
        EXPECT_EQ(integrity(db), "ok");
    }
}

// A run killed after its last flush leaves that commit in the -wal file alone; a damaged database is kept
// with that journal as it was, so what the run wrote last can still be recovered from the kept copy.
TEST(StoreSafety, ADamagedDatabaseIsKeptWithItsJournalAsItWas) {
    struct Case {
        const char* what;
        std::size_t from;  // bytes from here on overwritten
    };
    const Case cases[] = {{"its header overwritten", 0}, {"its pages overwritten", 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto storage = dir.path() / "storage";
        seed(storage, R"({"k":1})");
        seed(storage, "{\"big\":\"" + std::string(40000, 'o') + "\"}",
             u"other");  // pages the WAL leaves alone
        // The writer has to be a process of its own. Destroying a SimPlatform in this one would
        // close its connection, and SQLite folds the journal into the database at the last close,
        // leaving no -wal file to keep.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SimPlatform killed(SimFolders{.storage = storage});
            auto s = killed.stores().open(u"main");
            s->data()->set(u"newest", 7);
            s->flush();
            _exit(0);  // no close: the commit stays in the journal
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        auto db = storage / rt::common::kStoreDatabaseName;
        // Read before anything opens the database again, since any connection may replay, fold in
        // or remove the journal. The check that it is not empty proves that the commit really was
        // left there.
        std::string wal = readFile(db.string() + "-wal");
        ASSERT_FALSE(wal.empty());
        std::string bytes = readFile(db);
        // With from at 0 the header goes as well and the file is no database any more; with 4096
        // the header survives and the later pages are lost.
        for (std::size_t i = c.from; i < bytes.size(); ++i) bytes[i] = char(0xA5);
        std::ofstream(db, std::ios::binary | std::ios::trunc) << bytes;

        SimPlatform sim(SimFolders{.storage = storage});
        EXPECT_TRUE(sim.stores().open(u"main")->data()->empty());
        auto lines = sim.logLines();
        // The name of the kept copy is not known beforehand, so it is taken from the log line that
        // reports the move.
        auto moved = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("moved aside as ") != std::string::npos;
        });
        ASSERT_NE(moved, lines.end()) << ::testing::PrintToString(lines);
        // 15 is the length of "moved aside as ", so the text starts at the path. The next line
        // cuts it at the first comma, which works as long as the path itself holds none.
        std::string aside = moved->substr(moved->find("moved aside as ") + 15);
        aside = aside.substr(0, aside.find(','));
        // Compared inside EXPECT_TRUE, so a mismatch does not print tens of kilobytes of binary
        // data.
        EXPECT_TRUE(readFile(aside) == bytes) << "the database as it was";
        EXPECT_TRUE(readFile(aside + "-wal") == wal) << "its journal as it was";
        EXPECT_EQ(modeOf(aside + "-wal"), 0600u);
        // Only the copy that still has its header is queried. SQLite finds a journal by the
        // database's name plus "-wal", so the row turns up only if both files were moved under
        // matching names.
        if (c.from > 0) {
            // By its key (record 1: the first made, main's root): the other tables' pages are damaged.
            EXPECT_EQ(rows(aside, "SELECT data FROM store_rows WHERE record = 1 AND key = 'newest'"),
                      std::vector<std::string>{"7"})
                << "the kept copy has the last commit";
        }
    }
}

TEST(StoreSafety, AFlushIntoAFullDiskFailsAndLosesNothing) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    seed(storage, R"({"level":3})");
    SimPlatform sim(SimFolders{.storage = storage});
    auto s = sim.stores().open(u"main");
    std::vector<std::string> notices;
    noticesOf(*s, notices);

    // No file of this process may grow past its size now: the disk is full.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit full = before;
    // Only the soft limit is lowered, so the process may raise it again afterwards. With SIGXFSZ
    // ignored, a write past 64 KiB returns an error instead of ending the process, and the 512 KiB
    // value below cannot fit.
    full.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &full);
    std::string big(512 * 1024, 'p');
    s->data()->set(u"progress", rt::Value(big));
    s->flush();
    sim.clock().runPending();
    ::setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_EQ(notices, std::vector<std::string>{"SharedObject.Flush.Failed"});
    int lines = 0;
    // Each comparison adds 0 or 1, so this counts the matching lines: one failed flush is reported
    // once, not once per row or per retry.
    for (const auto& l : sim.logLines()) lines += l.find("flush failed") != std::string::npos;
    EXPECT_EQ(lines, 1) << ::testing::PrintToString(sim.logLines());
    EXPECT_EQ(s->data()->get(u"progress").asString().size(), big.size()) << "memory as it was";
    EXPECT_EQ(storedJson(storage), R"({"level":3})") << "the stored copy as it was";
    EXPECT_EQ(integrity(storage / rt::common::kStoreDatabaseName), "ok");

    s->flush();  // room again: everything reaches the disk
    sim.clock().runPending();
    EXPECT_EQ(notices.back(), "SharedObject.Flush.Success");
    // The value is plain letters and needs no escapes, so the length is that of the record with an
    // empty string plus the value: 25 + 524288 = 524313 bytes.
    EXPECT_EQ(storedJson(storage).size(), std::string(R"({"level":3,"progress":""})").size() + big.size());
}

// The writer runs in the child process that EXPECT_EXIT starts, so giving up root does not touch
// the test itself. Expectations failing in that child would not reach this process, so the verdict
// travels as the exit code and the line on stderr.
TEST(StoreSafety, AFlushIntoAReadOnlyFolderFailsAndLosesNothing) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    seed(storage, R"({"level":3})");
    // Root may write anywhere: the writer is an ordinary user, who owns the folder but may not write to it.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0) {
                for (const auto& e : fs::recursive_directory_iterator(dir.path()))
                    if (::chown(e.path().c_str(), 65534, 65534) != 0) _exit(3);
                // The group is changed before the user: once setuid has given up root, the process
                // may no longer change its group. The files were handed over above for the same
                // reason, while it still could.
                if (::chown(dir.path().c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 ||
                    ::setuid(65534) != 0)
                    _exit(3);
            }
            for (const auto& e : fs::directory_iterator(storage)) ::chmod(e.path().c_str(), 0400);
            ::chmod(storage.c_str(), 0500);
            SimPlatform sim(SimFolders{.storage = storage});
            auto s = sim.stores().open(u"main");
            std::vector<std::string> notices;
            noticesOf(*s, notices);
            s->data()->set(u"progress", 9);
            s->flush();
            sim.clock().runPending();
            bool failed = notices == std::vector<std::string>{"SharedObject.Flush.Failed"};
            bool kept = s->data()->get(u"progress").toNumber() == 9;
            std::fprintf(stderr, "notices=%zu failed=%d kept=%d\n", notices.size(), failed, kept);
            _exit(failed && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "failed=1 kept=1");
    ::chmod(storage.c_str(), 0700);
    // The child changed the modes of the real files, so they are made writable again before the
    // store is opened to see what it holds.
    for (const auto& e : fs::directory_iterator(storage)) ::chmod(e.path().c_str(), 0600);
    EXPECT_EQ(storedJson(storage), R"({"level":3})");
}

TEST(StoreSafety, ALockedDatabaseFailsTheFlushUntilTheLockGoes) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    seed(storage, R"({"level":3})");
    SimPlatform sim(SimFolders{.storage = storage});
    // With no waiting time a locked database fails the flush at once, instead of holding up the
    // test until a timeout runs out.
    sim.stores().setBusyTimeout(0);
    auto s = sim.stores().open(u"main");
    std::vector<std::string> notices;
    noticesOf(*s, notices);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((storage / rt::common::kStoreDatabaseName).c_str(), &other), SQLITE_OK);
    // In WAL mode this keeps other writers out but not readers. The store was opened and read
    // before the lock was taken, so only its flush meets the lock.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    s->data()->set(u"level", 4);
    s->flush();
    sim.clock().runPending();
    EXPECT_EQ(notices, std::vector<std::string>{"SharedObject.Flush.Failed"});
    EXPECT_EQ(s->data()->get(u"level").toNumber(), 4);
    // The other connection changed nothing, so this commit only releases the lock, and the level 3
    // found below is the one seeded.
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(storedJson(storage), R"({"level":3})");

    // Nothing is set between the two flushes: the change that failed to go out has to be still
    // pending for level 4 to reach the disk.
    s->flush();
    sim.clock().runPending();
    EXPECT_EQ(notices.back(), "SharedObject.Flush.Success");
    EXPECT_EQ(storedJson(storage), R"({"level":4})");
}

// The file-size limit of this process stands for a full disk while it is set.
struct FullDisk {
    // The limit found at construction, put back by the destructor. It holds for the whole process,
    // so every file it writes is bound by it while the object lives.
    rlimit before{};
    FullDisk() {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit full = before;
        full.rlim_cur = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &full);
    }
    ~FullDisk() { ::setrlimit(RLIMIT_FSIZE, &before); }
};

// The failure is over before the application exits and no second flush is asked for, so the values
// can reach the disk only if the stores remember at the close what a flush left unwritten.
TEST(StoreSafety, WhatAFailedFlushCouldNotWriteIsWrittenAtTheNormalClose) {
    struct Case {
        const char* what;
        std::function<std::function<void()>(const fs::path& db)> fail;  // answers what ends the failure
    };
    const Case cases[] = {
        {"the database locked by another connection",
         [](const fs::path& db) -> std::function<void()> {
             sqlite3* other = nullptr;
             sqlite3_open(db.c_str(), &other);
             sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
             // The open transaction lives in this connection, so the closure carries it along;
             // calling it commits and closes, and must happen exactly once.
             return [other] {
                 sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
                 sqlite3_close(other);
             };
         }},
        {"a full disk",
         [](const fs::path&) -> std::function<void()> {
             // std::function needs a callable that can be copied, so the guard sits in a shared
             // pointer. Resetting the last pointer runs the destructor and restores the limit; the
             // lambda is mutable because it changes its own captured copy.
             auto full = std::make_shared<FullDisk>();
             return [full]() mutable { full.reset(); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto storage = dir.path() / "storage";
        seed(storage, R"({"level":3})");
        SimPlatform sim(SimFolders{.storage = storage});
        sim.stores().setBusyTimeout(0);
        auto s = sim.stores().open(u"main");
        std::vector<std::string> notices;
        noticesOf(*s, notices);
        s->data()->set(u"level", 4);
        s->data()->set(u"progress", rt::Value(std::string(256 * 1024, 'p')));
        auto end = c.fail(storage / rt::common::kStoreDatabaseName);
        s->flush();
        sim.clock().runPending();
        // Ended before the assertions, so that one returning early leaves neither the lock nor the
        // size limit behind for later tests.
        end();
        ASSERT_EQ(notices, std::vector<std::string>{"SharedObject.Flush.Failed"});
        ASSERT_EQ(storedJson(storage).size(), std::string(R"({"level":3})").size());

        sim.app().exiting();  // the store is still held: only the close can write it
        // The first 22 characters run up to the colon after "progress": enough to show the new
        // level and the new key without comparing the 256 KiB value.
        EXPECT_EQ(storedJson(storage).substr(0, 22), R"({"level":4,"progress":)");
    }
}

TEST(StoreSafety, AStoreThatCouldNotBeReadAtOpenIsNeverWrittenOver) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    seed(storage, R"({"level":3})");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((storage / rt::common::kStoreDatabaseName).c_str(), &other), SQLITE_OK);
    // In WAL mode only a connection in exclusive locking mode keeps others from reading.
    ASSERT_EQ(
        sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
        SQLITE_OK);
    {
        SimPlatform sim(SimFolders{.storage = storage});
        sim.stores().setBusyTimeout(0);
        auto s = sim.stores().open(u"main");  // locked: read nothing
        EXPECT_TRUE(s->data()->empty());
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);  // the lock goes with the connection
        other = nullptr;
        // The database can be written by now, yet the flush has to fail: the store started out
        // empty only because its content could not be read, and writing it would replace level 3
        // with this one key.
        s->data()->set(u"new", 1);
        std::vector<std::string> notices;
        noticesOf(*s, notices);
        s->flush();
        sim.clock().runPending();
        EXPECT_EQ(notices, std::vector<std::string>{"SharedObject.Flush.Failed"});
        EXPECT_TRUE(sim.logContains("it is kept")) << ::testing::PrintToString(sim.logLines());
        sim.app().exiting();  // nor at the close
    }
    // Already null here after the block above, and sqlite3_close does nothing with a null pointer.
    sqlite3_close(other);
    // Read after the platform is destroyed, so neither the flush, nor the exit, nor the teardown
    // has touched the stored record.
    EXPECT_EQ(storedJson(storage), R"({"level":3})");
}

// What could not be read is never written over without a copy: a store of the layout of before that is not
// a record (kept in "unreadable"), and a row of today's layout that is not JSON (kept in "unreadable_rows",
// with its key); each in the same transaction as the first write of the store.
TEST(StoreSafety, AnUnreadableRowIsKeptAsACopyBeforeItIsWrittenOver) {
    struct Case {
        const char* stored;
        bool oldLayout;   // else a row of today's layout: the value of "level"
        bool atTheClose;  // else by a flush
    };
    // Under the old layout the whole store is one text: one is cut short, the other two are valid
    // JSON but an array and a string, not a record. Under today's layout only the value of "level"
    // is spoiled.
    const Case cases[] = {{R"({"level": 3,)", true, true},
                          {"[1,2]", true, false},
                          {R"("text")", true, true},
                          {R"({"a":)", false, false},
                          {"not JSON", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir dir;
        auto storage = dir.path() / "storage";
        auto db = storage / rt::common::kStoreDatabaseName;
        if (c.oldLayout) {
            oldLayout(db, "main", c.stored);
        } else {
            seed(storage, R"({"level":3,"other":4})");
            sqlite3* h = nullptr;
            ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
            sqlite3_stmt* q = nullptr;
            // Written behind the store's back, as the store itself would write valid JSON. The
            // subquery picks the root record of main, so the row of "other" stays intact and shows
            // that one bad row does not cost its neighbours.
            sqlite3_prepare_v2(h,
                               "UPDATE store_rows SET data = ?1 WHERE key = 'level' AND record ="
                               " (SELECT id FROM store_records WHERE name = 'main' AND level = 0)",
                               -1, &q, nullptr);
            sqlite3_bind_text(q, 1, c.stored, -1, SQLITE_STATIC);
            ASSERT_EQ(sqlite3_step(q), SQLITE_DONE);
            sqlite3_finalize(q);
            sqlite3_close(h);
        }
        SimPlatform sim(SimFolders{.storage = storage});
        auto s = sim.stores().open(u"main");
        ASSERT_EQ(rt::stringifyUtf8(rt::Value(s->data())), c.oldLayout ? "{}" : R"({"other":4})");
        EXPECT_TRUE(sim.logContains("unreadable")) << ::testing::PrintToString(sim.logLines());

        s->data()->set(u"level", 1);
        if (c.atTheClose)
            sim.app().exiting();
        else
            s->flush();
        // "level" comes after "other" now: its row was not loaded, so setting it added a new key
        // at the end of the record.
        EXPECT_EQ(storedJson(storage), c.oldLayout ? R"({"level":1})" : R"({"other":4,"level":1})");
        if (c.oldLayout) {
            EXPECT_EQ(rows(db, "SELECT name, location, data FROM unreadable"),
                      std::vector<std::string>{std::string("main|/|") + c.stored});
            EXPECT_TRUE(rows(db, "SELECT data FROM stores").empty()) << "carried over";
        } else {
            // "sub" is NULL for a key directly in the root, and coalesce turns that into "-". For
            // the last case the row reads "main|/|level|-|not JSON".
            EXPECT_EQ(rows(db, "SELECT name, location, root, coalesce(sub, '-'), data FROM unreadable_rows"),
                      std::vector<std::string>{std::string("main|/|level|-|") + c.stored});
        }
        EXPECT_TRUE(sim.logContains("kept")) << ::testing::PrintToString(sim.logLines());

        s->data()->set(u"level", 2);
        // The count stays at 1: a second copy would mean that ordinary values are treated as
        // unreadable too.
        s->flush();  // what is written over now is this run's own
        EXPECT_EQ(rows(db, c.oldLayout ? "SELECT count(*) FROM unreadable"
                                       : "SELECT count(*) FROM unreadable_rows"),
                  std::vector<std::string>{"1"});
    }
}

// ---- killed at any moment ----

// The child: writes a new state and flushes, over and over; after each flush reported a success it tells
// the parent which state that was. State n: "last" = n and key "k<j % 16>" = "state <j>" for the 16 j up
// to n.
[[noreturn]] void writeForever(const fs::path& storage, int ackFd) {
    SimPlatform sim(SimFolders{.storage = storage});
    auto s = sim.stores().open(u"main");
    auto data = s->data();
    bool ok = false;
    s->addEventListener(rt::StatusEvent::NET_STATUS,
                        rt::listenerFor<rt::StatusEvent>(
                            [&](rt::StatusEvent& e) { ok = e.code == u"SharedObject.Flush.Success"; }));
    // Goes on from the state the last killed writer left, so numbers keep rising from round to
    // round; an empty store starts at 0 and writes state 1 first.
    int n = data->get(u"last").isNumber() ? int(data->get(u"last").asNumber()) : 0;
    std::string pad(300, 'p');
    for (;;) {
        ++n;
        // Sixteen keys are used in turn: state 17 overwrites k1, which held state 1. This key and
        // "last" go out in one flush, so a half-written state would show as a mismatch between
        // them.
        data->set(u"k" + rt::fromUtf8(std::to_string(n % 16)), rt::Value("state " + std::to_string(n) + pad));
        data->set(u"last", n);
        // Cleared before each flush, so an earlier success cannot stand in for a notice that never
        // came.
        ok = false;
        s->flush();
        sim.clock().runPending();
        if (!ok) _exit(4);
        std::string line = std::to_string(n) + "\n";
        // Sent only after the success notice, so the parent never counts a state that the stores
        // had not yet reported as written.
        if (::write(ackFd, line.data(), line.size()) < 0) _exit(5);
    }
}

TEST(StoreSafety, KilledAtRandomMomentsTheDatabaseOpensSoundWithEveryAcknowledgedState) {
    TempDir dir;
    auto storage = dir.path() / "storage";
    const char* env = std::getenv("PELMO_KILL_ROUNDS");
    // A text that is no number gives 0 rounds, and the check after the loop then fails because
    // nothing was acknowledged.
    int rounds = env ? std::atoi(env) : 200;
    // A fixed seed gives the same series of delays in each run, though where the kill lands in the
    // writer still depends on the machine.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayUs(0, 15000);
    int acknowledged = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            writeForever(storage, fds[1]);
        }
        ::close(fds[1]);
        ::usleep(useconds_t(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The writer leaves by itself only when a flush brings no success (4) or the pipe cannot
        // be written (5), so a normal exit is a failure of its own and not a kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
        std::string acks;
        char buf[4096];
        // The pipe keeps what the child wrote before it died. The loop ends at end of file, which
        // comes only because the parent closed its own writing end above and the child is gone.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) acks.append(buf, std::size_t(n));
        ::close(fds[0]);
        // Whole lines only: the kill may cut the last one.
        for (std::size_t start = 0, end; (end = acks.find('\n', start)) != std::string::npos; start = end + 1)
            acknowledged = std::max(acknowledged, std::atoi(acks.c_str() + start));

        auto db = storage / rt::common::kStoreDatabaseName;
        if (!fs::exists(db)) continue;  // killed before the first open
        // Checked before a platform opens the folder, because the platform would move a damaged
        // database aside and start a sound one in its place.
        ASSERT_EQ(integrity(db), "ok");
        SimPlatform check(SimFolders{.storage = storage});
        auto data = check.stores().open(u"main")->data();
        ASSERT_FALSE(check.logContains("damaged")) << ::testing::PrintToString(check.logLines());
        int last = data->get(u"last").isNumber() ? int(data->get(u"last").asNumber()) : 0;
        ASSERT_GE(last, acknowledged) << "a state whose flush reported success is gone";
        ASSERT_LE(last, acknowledged + 1) << "only the state being written when killed may be newer";
        // The last 16 states each own one key: at 20 the loop checks 5 to 20, at 3 only 1 to 3.
        for (int j = std::max(1, last - 15); j <= last; ++j)
            ASSERT_EQ(data->get(u"k" + rt::fromUtf8(std::to_string(j % 16))).toUtf8(),
                      "state " + std::to_string(j) + std::string(300, 'p'))
                << "state " << last << " is whole";
        // The state on disk may be one ahead of the last one reported: with 41 acknowledged and 42
        // found, the next writer starts at 43. Taking 42 as the new base keeps the upper bound of
        // one exact in the next round.
        acknowledged = last;
    }
    EXPECT_GT(acknowledged, 0) << "the writer got some states through";
}

}  // namespace
