#include "platform/common/sqlite_stores.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "runtime/value/json.h"

namespace fs = std::filesystem;

namespace rt::common {

namespace {

struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

std::string describe(const String& name, const String& location) {
    return "local store \"" + toUtf8(name) + "\" at \"" + toUtf8(location) + "\"";
}

}  // namespace

// Shared by the registry and every store it opened, so a store released after the registry can still write.
struct SqliteStores::Db {
    fs::path file;
    Clock* clock = nullptr;  // null once the registry is gone: no loop to post notices to
    LogFn log;
    sqlite3* handle = nullptr;
    std::string openError;
    int busyTimeoutMs = 1000;
    bool closed = false;
    std::unordered_map<const char*, Stmt> statements;  // by their SQL text, prepared when first used

    ~Db() { close(); }

    void close() {
        statements.clear();
        if (handle) sqlite3_close(handle);
        handle = nullptr;
        closed = true;
        clock = nullptr;
        log = nullptr;
    }

    void logLine(const std::string& line) const {
        if (log) log(line);
    }

    std::string sqlError(const char* what) const {
        return std::string(what) + " in " + file.string() + ": " +
               (handle ? sqlite3_errmsg(handle) : "no database");
    }

    // "" when the database is ready. A failure is retried by the next operation (a lock goes away, a folder
    // becomes writable again); a database that is not one, or fails its check, is moved aside for recovery
    // and a fresh one started.
    const std::string& ensureOpen() {
        if (closed) {
            openError = "the store database " + file.string() + " is closed";
            return openError;
        }
        if (handle) return openError;
        openError.clear();
        std::error_code ec;
        if (file.has_parent_path()) {
            fs::create_directories(file.parent_path(), ec);
            // The folder and the files hold a player's progress: the user's alone.
            // (Only others' rights are taken away: an owner who made the folder read-only keeps it so.)
            if (!ec)
                fs::permissions(file.parent_path(), fs::perms::group_all | fs::perms::others_all,
                                fs::perm_options::remove, ec);
        }
        if (ec) {
            openError = "cannot create the folder of " + file.string() + ": " + ec.message();
            return openError;
        }
        for (bool retried = false;; retried = true) {
            bool corrupt = false;
            openError = openAndCheck(corrupt);
            if (openError.empty() || !corrupt || retried) break;
            std::string aside = moveAside();
            logLine("the store database " + file.string() + " is damaged (" + openError + "); " +
                    (aside.empty() ? "could not move it aside" : "moved aside as " + aside) +
                    ", starting a fresh one");
            if (aside.empty()) break;
        }
        return openError;
    }

    // Opens and checks the file; "" on success. `corrupt`: the file is not a sound database.
    std::string openAndCheck(bool& corrupt) {
        makePrivate(true);
        int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        std::string error;
        if (rc != SQLITE_OK) {
            error = sqlError("cannot open the store database");
        } else {
            sqlite3_extended_result_codes(handle, 1);
            sqlite3_busy_timeout(handle, busyTimeoutMs);
            const char* setup =
                "PRAGMA journal_mode=WAL;"
                "PRAGMA synchronous=NORMAL;"
                // The layout of before: a row per store holding its root record as JSON; read, carried over
                // and deleted when the store is first opened.
                "CREATE TABLE IF NOT EXISTS stores ("
                "  name TEXT NOT NULL, location TEXT NOT NULL, data TEXT NOT NULL,"
                "  PRIMARY KEY (name, location)) WITHOUT ROWID;"
                // The records kept a row per member: a store's root record (level 0, key '') and each large
                // record under one of its top-level keys (level 1, key that key).
                "CREATE TABLE IF NOT EXISTS store_records ("
                "  id INTEGER PRIMARY KEY, name TEXT NOT NULL, location TEXT NOT NULL, level INTEGER NOT "
                "NULL,"
                "  key TEXT NOT NULL, UNIQUE (name, location, level, key));"
                // Their members, each record's in its order (seq): the JSON text, or none for a member that
                // is such a record itself. A short key, so that a row costs what its text does.
                "CREATE TABLE IF NOT EXISTS store_rows ("
                "  record INTEGER NOT NULL, key TEXT NOT NULL, seq INTEGER NOT NULL, data TEXT,"
                "  PRIMARY KEY (record, key)) WITHOUT ROWID;";
            char* msg = nullptr;
            rc = sqlite3_exec(handle, setup, nullptr, nullptr, &msg);
            if (rc != SQLITE_OK) {
                error = "cannot set up the store database " + file.string() + ": " + (msg ? msg : "?");
                sqlite3_free(msg);
                corrupt = isCorruption(rc);
            } else if (std::string check = quickCheck(); check != "ok") {
                error = "its check says: " + check;
                corrupt = true;
            }
        }
        if (!error.empty()) {
            statements.clear();
            // Closing the last connection would fold the -wal file into a damaged database (or drop it) and
            // delete it: the copy kept for recovery, and its newest commits, stay as they were instead.
            if (corrupt) sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close(handle);
            handle = nullptr;
        }
        makePrivate(false);  // the -wal and -shm files made just now
        return error;
    }

    static bool isCorruption(int rc) {
        int primary = rc & 0xff;
        return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
    }

    // "ok", or what the check found ("" when it could not run: a lock, an I/O error).
    std::string quickCheck() {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(handle, "PRAGMA quick_check(1)", -1, &s, nullptr) != SQLITE_OK) return "ok";
        Stmt held(s);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            return text ? text : "";
        }
        return isCorruption(rc) ? std::string(sqlite3_errmsg(handle)) : "ok";
    }

    // Owner-only database, -wal and -shm files (SQLite gives the latter two the database's mode). The file
    // is made here only before SQLite opens it: closing any descriptor of it afterwards would drop every
    // POSIX lock SQLite holds on it in this process, and another process could then delete the live WAL.
    void makePrivate(bool create) const {
        if (create) {
            int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
        }
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::string name = file.string() + suffix;
            struct stat st {};
            if (::stat(name.c_str(), &st) == 0 && (st.st_mode & 077))
                ::chmod(name.c_str(), st.st_mode & 0700);
        }
    }

    // Renames the database and its -wal and -shm files to "<name>.corrupt-<UTC time>"; the new name, or "".
    std::string moveAside() {
        std::time_t t = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&t, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        std::string base = file.string() + ".corrupt-" + stamp;
        std::string target = base;
        std::error_code ec;
        for (int n = 1; fs::exists(target, ec); ++n) target = base + "-" + std::to_string(n);
        fs::rename(file, target, ec);
        if (ec) return "";
        for (const char* suffix : {"-wal", "-shm"}) {
            std::error_code ignored;
            if (fs::exists(file.string() + suffix, ignored))
                fs::rename(file.string() + suffix, target + suffix, ignored);
        }
        return target;
    }

    // The statement of that SQL text, reset, or null (sqlError tells why). Only parameters are bound to it:
    // nothing from outside is ever part of the SQL.
    sqlite3_stmt* statement(const char* sql) {
        auto it = statements.find(sql);
        if (it == statements.end()) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
                return nullptr;
            it = statements.emplace(sql, Stmt(s)).first;
        }
        sqlite3_reset(it->second.get());
        sqlite3_clear_bindings(it->second.get());
        return it->second.get();
    }

    static bool bind(sqlite3_stmt* s, int i, const std::string& text) {
        return sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) ==
               SQLITE_OK;
    }

    // Runs a statement with name, location and then `texts` bound from ?1 on; "" or why not.
    std::string run(const char* sql, const char* what, std::initializer_list<const std::string*> texts) {
        if (const auto& e = ensureOpen(); !e.empty()) return e;
        sqlite3_stmt* s = statement(sql);
        if (!s) return sqlError(what);
        int i = 1;
        for (const std::string* t : texts)
            if (!bind(s, i++, *t)) return sqlError(what);
        int rc = sqlite3_step(s);
        std::string err = rc == SQLITE_DONE || rc == SQLITE_ROW ? "" : sqlError(what);
        sqlite3_reset(s);
        return err;
    }

    struct Row {
        std::string key;
        std::int64_t seq = 0;
        std::optional<std::string> data;
    };
    struct RowKey {
        std::int64_t record = 0;
        std::string key;
    };

    static std::string column(sqlite3_stmt* s, int i) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    }

    // The id of a record of a store (level 0: its root; 1: the record under `key`), 0 when there is none;
    // made when `make`. "" or why not.
    std::string recordId(const std::string& name, const std::string& location, int level,
                         const std::string& key, bool make, std::int64_t& id) {
        id = 0;
        if (const auto& e = ensureOpen(); !e.empty()) return e;
        if (make) {
            sqlite3_stmt* s = statement(
                "INSERT OR IGNORE INTO store_records (name, location, level, key) VALUES (?1, ?2, ?3, ?4)");
            if (!s || !bind(s, 1, name) || !bind(s, 2, location) ||
                sqlite3_bind_int(s, 3, level) != SQLITE_OK || !bind(s, 4, key) ||
                sqlite3_step(s) != SQLITE_DONE)
                return sqlError("cannot write");
        }
        sqlite3_stmt* s = statement(
            "SELECT id FROM store_records WHERE name = ?1 AND location = ?2 AND level = ?3 AND key = ?4");
        if (!s || !bind(s, 1, name) || !bind(s, 2, location) || sqlite3_bind_int(s, 3, level) != SQLITE_OK ||
            !bind(s, 4, key))
            return sqlError("cannot read");
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) id = sqlite3_column_int64(s, 0);
        std::string err = rc == SQLITE_ROW || rc == SQLITE_DONE ? "" : sqlError("cannot read");
        sqlite3_reset(s);
        return err;
    }

    // The records of a store under its top-level keys: key -> id.
    std::string memberRecords(const std::string& name, const std::string& location,
                              std::unordered_map<std::string, std::int64_t>& out) {
        if (const auto& e = ensureOpen(); !e.empty()) return e;
        sqlite3_stmt* s =
            statement("SELECT key, id FROM store_records WHERE name = ?1 AND location = ?2 AND level = 1");
        if (!s || !bind(s, 1, name) || !bind(s, 2, location)) return sqlError("cannot read");
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) out[column(s, 0)] = sqlite3_column_int64(s, 1);
        std::string err = rc == SQLITE_DONE ? "" : sqlError("cannot read");
        sqlite3_reset(s);
        return err;
    }

    // Every member of a record to `each`, in its order; "" or why not.
    std::string loadRows(std::int64_t record, const std::function<void(Row&)>& each) {
        if (const auto& e = ensureOpen(); !e.empty()) return e;
        sqlite3_stmt* s = statement("SELECT key, seq, data FROM store_rows WHERE record = ?1 ORDER BY seq");
        if (!s || sqlite3_bind_int64(s, 1, record) != SQLITE_OK) return sqlError("cannot read");
        int rc;
        Row row;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            row.key = column(s, 0);
            row.seq = sqlite3_column_int64(s, 1);
            if (sqlite3_column_type(s, 2) != SQLITE_NULL)
                row.data = column(s, 2);
            else
                row.data.reset();
            each(row);
        }
        std::string err = rc == SQLITE_DONE ? "" : sqlError("cannot read");
        sqlite3_reset(s);
        return err;
    }

    // The store's row in the layout of before, nullopt when there is none; error set on failure.
    std::optional<std::string> loadOld(const std::string& name, const std::string& location,
                                       std::string& error) {
        if (const auto& e = ensureOpen(); !e.empty()) {
            error = e;
            return std::nullopt;
        }
        sqlite3_stmt* s = statement("SELECT data FROM stores WHERE name = ?1 AND location = ?2");
        std::optional<std::string> out;
        if (!s || !bind(s, 1, name) || !bind(s, 2, location)) {
            error = sqlError("cannot read");
            return std::nullopt;
        }
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW)
            out = column(s, 0);
        else if (rc != SQLITE_DONE)
            error = sqlError("cannot read");
        sqlite3_reset(s);
        return out;
    }

    // Whether anything of the store is stored, in either layout.
    bool hasStore(const std::string& name, const std::string& location, std::string& error) {
        if (const auto& e = ensureOpen(); !e.empty()) {
            error = e;
            return false;
        }
        sqlite3_stmt* s = statement(
            "SELECT 1 FROM store_rows WHERE record IN"
            " (SELECT id FROM store_records WHERE name = ?1 AND location = ?2) LIMIT 1");
        if (!s || !bind(s, 1, name) || !bind(s, 2, location)) {
            error = sqlError("cannot read");
            return false;
        }
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) {
            error = sqlError("cannot read");
            return false;
        }
        return loadOld(name, location, error).has_value();
    }

    // The text stored in a row; found false when there is none.
    std::string readRow(const RowKey& k, std::string& out, bool& found) {
        found = false;
        if (const auto& e = ensureOpen(); !e.empty()) return e;
        sqlite3_stmt* s = statement("SELECT data FROM store_rows WHERE record = ?1 AND key = ?2");
        if (!s || sqlite3_bind_int64(s, 1, k.record) != SQLITE_OK || !bind(s, 2, k.key))
            return sqlError("cannot read");
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL) {
            out = column(s, 0);
            found = true;
        }
        std::string err = rc == SQLITE_ROW || rc == SQLITE_DONE ? "" : sqlError("cannot read");
        sqlite3_reset(s);
        return err;
    }

    // Writes a row (data null: a member kept as rows itself). A new row takes `seq`; an existing one keeps
    // its place unless `moved` (its key was added again: it goes last, as the record has it).
    std::string putRow(const RowKey& k, const std::string* data, std::int64_t seq, bool moved) {
        if (const auto& e = ensureOpen(); !e.empty()) return e;
        sqlite3_stmt* s = statement(
            "INSERT INTO store_rows (record, key, seq, data) VALUES (?1, ?2, ?3, ?4)"
            " ON CONFLICT (record, key) DO UPDATE SET data = excluded.data, seq = iif(?5, excluded.seq, "
            "seq)");
        if (!s || sqlite3_bind_int64(s, 1, k.record) != SQLITE_OK || !bind(s, 2, k.key) ||
            sqlite3_bind_int64(s, 3, seq) != SQLITE_OK ||
            (data ? !bind(s, 4, *data) : sqlite3_bind_null(s, 4) != SQLITE_OK) ||
            sqlite3_bind_int(s, 5, moved ? 1 : 0) != SQLITE_OK)
            return sqlError("cannot write");
        int rc = sqlite3_step(s);
        std::string err = rc == SQLITE_DONE ? "" : sqlError("cannot write");
        sqlite3_reset(s);
        return err;
    }

    std::string eraseRow(const RowKey& k) {
        if (const auto& e = ensureOpen(); !e.empty()) return e;
        sqlite3_stmt* s = statement("DELETE FROM store_rows WHERE record = ?1 AND key = ?2");
        if (!s || sqlite3_bind_int64(s, 1, k.record) != SQLITE_OK || !bind(s, 2, k.key))
            return sqlError("cannot write");
        int rc = sqlite3_step(s);
        std::string err = rc == SQLITE_DONE ? "" : sqlError("cannot write");
        sqlite3_reset(s);
        return err;
    }

    // Every member of a record, and, unless `keepRecord`, the record.
    std::string eraseRecord(std::int64_t record, bool keepRecord) {
        std::string id = std::to_string(record);
        std::string err = run("DELETE FROM store_rows WHERE record = ?1", "cannot write", {&id});
        if (err.empty() && !keepRecord)
            err = run("DELETE FROM store_records WHERE id = ?1", "cannot write", {&id});
        return err;
    }

    std::string deleteOld(const std::string& name, const std::string& location) {
        return run("DELETE FROM stores WHERE name = ?1 AND location = ?2", "cannot write",
                   {&name, &location});
    }

    // Every row and record of a store, in both layouts.
    std::string eraseAll(const std::string& name, const std::string& location) {
        std::string err =
            run("DELETE FROM store_rows WHERE record IN (SELECT id FROM store_records WHERE name = ?1 AND "
                "location = ?2)",
                "cannot write", {&name, &location});
        if (err.empty())
            err = run("DELETE FROM store_records WHERE name = ?1 AND location = ?2", "cannot write",
                      {&name, &location});
        return err.empty() ? deleteOld(name, location) : err;
    }

    // The row of before, which is not a record, copied into the table "unreadable" and deleted: data which
    // could not be read is never written over without a copy kept.
    std::string keepOld(const std::string& name, const std::string& location) {
        std::string err =
            run("CREATE TABLE IF NOT EXISTS unreadable (name TEXT NOT NULL, location TEXT NOT NULL,"
                "  data TEXT NOT NULL, kept TEXT NOT NULL)",
                "cannot keep a copy of the unreadable data", {});
        if (err.empty())
            err =
                run("INSERT INTO unreadable (name, location, data, kept) SELECT name, location, data,"
                    "  strftime('%Y-%m-%dT%H:%M:%SZ', 'now') FROM stores WHERE name = ?1 AND location = ?2",
                    "cannot keep a copy of the unreadable data", {&name, &location});
        return err.empty() ? deleteOld(name, location) : err;
    }

    // The same for a row of the store that could not be read: into "unreadable_rows", with its key (root:
    // the top-level key; sub: the member's key under it, or null).
    std::string keepRow(const RowKey& k) {
        std::string err =
            run("CREATE TABLE IF NOT EXISTS unreadable_rows (name TEXT NOT NULL, location TEXT NOT NULL,"
                "  root TEXT NOT NULL, sub TEXT, data TEXT, kept TEXT NOT NULL)",
                "cannot keep a copy of the unreadable data", {});
        std::string id = std::to_string(k.record);
        if (err.empty())
            err =
                run("INSERT INTO unreadable_rows (name, location, root, sub, data, kept) SELECT r.name, "
                    "r.location,"
                    "  iif(r.level = 0, s.key, r.key), iif(r.level = 0, NULL, s.key), s.data,"
                    "  strftime('%Y-%m-%dT%H:%M:%SZ', 'now')"
                    "  FROM store_rows s JOIN store_records r ON r.id = s.record WHERE s.record = ?1 AND "
                    "s.key = ?2",
                    "cannot keep a copy of the unreadable data", {&id, &k.key});
        return err.empty() ? eraseRow(k) : err;
    }

    bool exec(const char* sql) { return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    std::string begin() {
        if (const auto& e = ensureOpen(); !e.empty()) return e;
        return exec("BEGIN IMMEDIATE") ? "" : sqlError("cannot write");
    }
    bool commit() { return exec("COMMIT"); }
    void rollback() {
        if (handle) exec("ROLLBACK");
    }

    // Deletes the store's rows in both layouts, at once; "" or why not.
    std::string eraseStore(const std::string& name, const std::string& location) {
        if (std::string e = begin(); !e.empty()) return e;
        std::string err = eraseAll(name, location);
        if (err.empty() && !commit()) err = sqlError("cannot delete");
        if (!err.empty()) rollback();
        return err;
    }
};

namespace {

// A row of a store: a top-level key of its root map (level 0), or a key of the record under one (level 1,
// `sub` set), the record's own row then holding no text.
struct RowId {
    String root;
    int level = 0;
    String sub;
    bool operator<(const RowId& o) const {
        return std::tie(root, level, sub) < std::tie(o.root, o.level, o.sub);
    }
};

// A record under the root with at least this many members is kept a row per member; a smaller one as one
// row of JSON. Once split, a record stays split for as long as it stays under its key.
constexpr std::size_t kSplitFrom = 32;

// Whether the lists and records of v are held by v alone (and so reached only through the store's record,
// whose accesses are watched): a container held elsewhere too may change at any moment unseen.
bool heldAlone(const Value& v) {
    std::vector<const Value*> todo{&v};
    while (!todo.empty()) {
        const Value* x = todo.back();
        todo.pop_back();
        if (x->isList()) {
            if (x->listRef().use_count() != 1) return false;
            for (const Value& y : x->asList()) todo.push_back(&y);
        } else if (x->isRecord()) {
            if (x->recordRef().use_count() != 1 || x->asRecord().watch()) return false;
            for (const auto& e : x->asRecord().entries()) todo.push_back(&e.second);
        }
    }
    return true;
}

class SqliteStore : public LocalStore, public std::enable_shared_from_this<SqliteStore>, RecordWatch {
public:
    SqliteStore(std::shared_ptr<SqliteStores::Db> db, String name, String location)
        : db_(std::move(db)),
          name_(std::move(name)),
          location_(std::move(location)),
          name8_(toUtf8(name_)),
          location8_(toUtf8(location_)),
          data_(std::make_shared<Record>()) {
        std::string error;
        {
            Quiet quiet(*this);
            load(error);
        }
        if (!error.empty()) {
            // What is stored is unknown until a read succeeds; nothing is written over it before then.
            unread_ = true;
            unwatchAll();
            data_->clear();
            db_->logLine(describe(name_, location_) + ": " + error + "; starting empty");
        }
        data_->setWatch(this);
        if (carryOver_) {
            // Stored in the layout of before: carried over now, as one transaction (and, should that fail,
            // at the next flush).
            std::string err = write();
            if (!err.empty()) db_->logLine(describe(name_, location_) + ": not carried over yet: " + err);
        }
    }

    ~SqliteStore() override {
        if (!db_->closed) {
            std::string err = write();
            if (!err.empty()) db_->logLine(describe(name_, location_) + ": pending changes lost: " + err);
        }
        unwatchAll();
    }

    const String& name() const override { return name_; }
    const String& location() const override { return location_; }
    RecordRef data() override { return data_; }

    void flush() override {
        std::string err = write();
        if (!err.empty()) db_->logLine(describe(name_, location_) + ": flush failed: " + err);
        notify(err.empty());
    }

    void clear() override {
        data_->clear();
        std::string err = db_->eraseStore(name8_, location8_);
        if (err.empty()) {
            forgetChanges();
            unwatchAll();
            data_->setWatch(this);
            unread_ = false;
            keepOldCopy_ = false;
            carryOver_ = false;
            badRows_.clear();
            dropped_.clear();
            rootId_ = 0;
        } else
            db_->logLine(describe(name_, location_) + ": clear failed: " + err);
    }

    // Writes what changed since the last write that succeeded, in one transaction; "" on success (and when
    // nothing changed, without touching the database).
    std::string write() {
        if (unread_) {
            std::string error;
            bool stored = db_->hasStore(name8_, location8_, error);
            if (!error.empty()) return error;
            if (stored)
                return "what was stored could not be read when the store was opened; it is kept, and this "
                       "run's changes are not written over it";
            unread_ = false;  // nothing was stored: nothing to lose
            all_ = true;
        }
        if (!pending()) return "";
        Quiet quiet(*this);
        if (std::string e = db_->begin(); !e.empty()) return e;
        std::string err = writeChanges();
        if (err.empty() && !db_->commit()) err = db_->sqlError("cannot write");
        if (!err.empty()) {
            db_->rollback();
            // Records made in the transaction are not there.
            if (rootFresh_) rootId_ = 0;
            for (auto& [record, spine] : spines_)
                if (spine.fresh) spine.id = 0;
            rootFresh_ = false;
            for (auto& [record, spine] : spines_) spine.fresh = false;
            return err;
        }
        if (keepOldCopy_ || !badRows_.empty())
            db_->logLine(describe(name_, location_) + ": the stored data that could not be read is kept in " +
                         "the table \"unreadable\" of " + db_->file.string());
        for (auto& [record, spine] : spines_) {
            spine.stored = true;
            spine.fresh = false;
        }
        rootFresh_ = false;
        dropped_.clear();
        forgetChanges();
        open_ = std::move(stillOpen_);
        stillOpen_.clear();
        keepOldCopy_ = carryOver_ = false;
        badRows_.clear();
        return "";
    }

private:
    struct Spine {
        String key;
        RecordRef record;     // held, so that its watch never outlives it
        bool stored = false;  // written whole, as rows, by a transaction that went through
        std::int64_t id = 0;  // its id in store_records; 0: none yet
        bool fresh = false;   // the id was made in the transaction under way
        std::unordered_map<String, std::uint64_t> changed;  // members set or removed (n > 0: added n-th)
        bool listed = false;                                // in changedSpines_
    };

    // The store's own reads and writes of its records are not changes.
    struct Quiet {
        explicit Quiet(SqliteStore& s) : s(s) { s.quiet_ = true; }
        ~Quiet() { s.quiet_ = false; }
        SqliteStore& s;
    };

    // ---- what the records tell --------------------------------------------------------------------

    void changed(const Record& r, StringView key, bool added) override {
        if (quiet_) return;
        // A key added goes last, as the record has it; the rows take their order as they are written.
        if (&r == data_.get()) {
            auto& order = rootChanged_[String(key)];
            if (added) order = ++added_;
        } else if (auto* sp = spineOf(r)) {
            auto& order = sp->changed[String(key)];
            if (added) order = ++added_;
            if (!sp->listed) {
                sp->listed = true;
                changedSpines_.push_back(&r);
            }
        }
    }
    void changedAll(const Record& r) override {
        if (quiet_) return;
        if (&r == data_.get())
            all_ = true;
        else if (auto* sp = spineOf(r))
            spineAll_.insert(sp->key);
    }
    void reached(const Record& r, StringView key) override {
        if (quiet_) return;
        if (&r == data_.get()) {
            Quiet quiet(*this);
            const Value* v = r.find(key);
            if (v && !(v->isRecord() && spineOf(v->asRecord()))) check_.insert({String(key), 0, {}});
        } else if (auto* sp = spineOf(r)) {
            check_.insert({sp->key, 1, String(key)});
        }
    }
    void reachedAll(const Record& r) override {
        if (quiet_) return;
        if (&r == data_.get())
            rootReached_ = true;
        else if (auto* sp = spineOf(r))
            spineReached_.insert(sp->key);
    }

    Spine* spineOf(const Record& r) {
        if (r.watch() != this) return nullptr;
        auto it = spines_.find(&r);
        return it == spines_.end() ? nullptr : &it->second;
    }

    bool pending() const {
        return all_ || carryOver_ || keepOldCopy_ || !badRows_.empty() || !rootChanged_.empty() ||
               !changedSpines_.empty() || !spineAll_.empty() || !check_.empty() || rootReached_ ||
               !spineReached_.empty() || !open_.empty();
    }

    void forgetChanges() {
        all_ = rootReached_ = false;
        rootChanged_.clear();
        for (const Record* r : changedSpines_)
            if (auto it = spines_.find(r); it != spines_.end()) {
                it->second.changed.clear();
                it->second.listed = false;
            }
        changedSpines_.clear();
        spineAll_.clear();
        spineReached_.clear();
        check_.clear();
    }

    void unwatch(const Record* r) {
        auto it = spines_.find(r);
        if (it == spines_.end()) return;
        // Its rows go when its key is written next (in this transaction or, should it fail, the next).
        if (it->second.id) dropped_[it->second.key] = it->second.id;
        it->second.record->setWatch(nullptr);
        spineByKey_.erase(it->second.key);
        spines_.erase(it);
    }

    void unwatchAll() {
        for (auto& [record, spine] : spines_) spine.record->setWatch(nullptr);
        spines_.clear();
        spineByKey_.clear();
        open_.clear();
        if (data_->watch() == this) data_->setWatch(nullptr);
    }

    // ---- reading ------------------------------------------------------------------------------------

    void load(std::string& error) {
        // Each record is filled at once at the end, as a parse fills it: no growth, one index.
        std::vector<Record::Entry> top;
        std::int64_t rootId = 0;
        if ((error = db_->recordId(name8_, location8_, 0, "", false, rootId)).size()) return;
        std::unordered_map<std::string, std::int64_t> split;
        if (rootId && (error = db_->memberRecords(name8_, location8_, split)).size()) return;
        bool any = false;
        std::vector<Spine*> spines;
        if (rootId)
            error = db_->loadRows(rootId, [&](SqliteStores::Db::Row& row) {
                any = true;
                nextSeq_ = std::max(nextSeq_, row.seq + 1);
                String key = fromUtf8(row.key);
                if (!row.data) {
                    auto it = split.find(row.key);
                    if (it == split.end())
                        return badRow({rootId, row.key}, key, {}, "its members are not stored");
                    auto record = std::make_shared<Record>();
                    Spine& sp = watchSpine(key, record, true);
                    sp.id = it->second;
                    spines.push_back(&sp);
                    top.emplace_back(std::move(key), Value(record));
                    return;
                }
                auto parsed = parseJsonUtf8(*row.data);
                if (parsed.ok())
                    top.emplace_back(std::move(key), std::move(parsed.value));
                else
                    badRow({rootId, row.key}, key, {}, parsed.error);
            });
        if (!error.empty()) return;
        std::vector<std::vector<Record::Entry>> members(spines.size());
        for (std::size_t i = 0; i < spines.size() && error.empty(); ++i)
            error = db_->loadRows(spines[i]->id, [&](SqliteStores::Db::Row& row) {
                nextSeq_ = std::max(nextSeq_, row.seq + 1);
                auto parsed = row.data ? parseJsonUtf8(*row.data) : JsonParse{{}, "no text"};
                if (parsed.ok())
                    members[i].emplace_back(fromUtf8(row.key), std::move(parsed.value));
                else
                    badRow({spines[i]->id, row.key}, spines[i]->key, fromUtf8(row.key), parsed.error);
            });
        if (!error.empty()) return;
        if (any) {
            rootId_ = rootId;
            data_->assign(top.data(), top.data() + top.size());
            for (std::size_t i = 0; i < spines.size(); ++i)
                spines[i]->record->assign(members[i].data(), members[i].data() + members[i].size());
            return;
        }
        std::optional<std::string> old = db_->loadOld(name8_, location8_, error);
        if (!error.empty() || !old) return;
        auto parsed = parseJsonUtf8(*old);
        if (parsed.ok() && parsed.value.isRecord()) {
            *data_ = parsed.value.asRecord();  // into our record: the handle given out never changes
            carryOver_ = true;
            all_ = true;
        } else {
            keepOldCopy_ = true;  // kept as a copy in the first transaction that writes this store
            db_->logLine(describe(name_, location_) + ": stored data is unreadable (" +
                         (parsed.ok() ? std::string("not a record") : parsed.error) + "); starting empty");
        }
    }

    void badRow(SqliteStores::Db::RowKey row, const String& key, const String& member,
                const std::string& why) {
        db_->logLine(describe(name_, location_) + ": the stored value of \"" + toUtf8(key) +
                     (member.empty() ? std::string() : "\" / \"" + toUtf8(member)) + "\" is unreadable (" +
                     why + "); starting without it");
        badRows_.push_back(std::move(row));
    }

    Spine& watchSpine(const String& key, const RecordRef& record, bool stored) {
        record->setWatch(this);
        auto& spine = spines_[record.get()];
        spine = Spine{};
        spine.key = key;
        spine.record = record;
        spine.stored = stored;
        spineByKey_[key] = &spine;
        return spine;
    }

    // ---- writing (inside the transaction; nothing of this store's state is final until it commits) ----

    std::string writeChanges() {
        std::string err;
        if (keepOldCopy_ && (err = db_->keepOld(name8_, location8_)).size()) return err;
        if (carryOver_ && (err = db_->deleteOld(name8_, location8_)).size()) return err;
        for (const auto& bad : badRows_)
            if ((err = db_->keepRow(bad)).size()) return err;
        stillOpen_.clear();
        if (all_) {
            if ((err = db_->eraseAll(name8_, location8_)).size()) return err;
            std::vector<const Record*> gone;
            for (auto& [record, spine] : spines_) gone.push_back(record);
            for (const Record* r : gone) unwatch(r);
            dropped_.clear();
            rootId_ = 0;
            if ((err = ensureRoot()).size()) return err;
            for (const auto& [key, v] : data_->entries())
                if ((err = writeRoot(key, true, true)).size()) return err;
            return "";
        }
        if ((err = ensureRoot()).size()) return err;
        // The spines whose key no longer holds them go first: a record may have moved to another key.
        for (const auto& [key, added] : rootChanged_) {
            auto it = spineByKey_.find(key);
            if (it == spineByKey_.end()) continue;
            const Value* v = data_->find(key);
            if (!v || !v->isRecord() || v->recordRef() != it->second->record)
                unwatch(it->second->record.get());
        }
        for (const auto& [key, added] : inOrder(rootChanged_))
            if ((err = writeRoot(*key, added, false)).size()) return err;
        for (const String& key : spineAll_) {
            Spine* sp = currentSpine(key);
            if (!sp || rootChanged_.count(key)) continue;  // rewritten whole above, or gone
            if ((err = db_->eraseRecord(sp->id, true)).size()) return err;
            if ((err = writeSubs(*sp)).size()) return err;
        }
        for (const Record* r : changedSpines_) {
            auto it = spines_.find(r);
            if (it == spines_.end()) continue;
            Spine& sp = it->second;
            if (currentSpine(sp.key) != &sp || rootChanged_.count(sp.key) || spineAll_.count(sp.key))
                continue;
            for (const auto& [sub, added] : inOrder(sp.changed))
                if ((err = writeSub(sp, *sub, added)).size()) return err;
        }
        // Lists and records that may have been changed in place since: compared with what is stored.
        std::set<RowId> compare = std::move(check_);
        check_.clear();
        compare.insert(open_.begin(), open_.end());
        if (rootReached_)
            for (const auto& [key, v] : data_->entries())
                if (v.isObject()) compare.insert({key, 0, {}});
        for (const String& key : spineReached_)
            if (Spine* sp = currentSpine(key))
                for (const auto& [sub, v] : sp->record->entries())
                    if (v.isObject()) compare.insert({key, 1, sub});
        for (const RowId& id : compare) {
            if (id.level == 0 && rootChanged_.count(id.root)) continue;
            if (id.level == 1 &&
                (rootChanged_.count(id.root) || spineAll_.count(id.root) || changedMember(id)))
                continue;
            if ((err = compareRow(id)).size()) return err;
        }
        return "";
    }

    bool changedMember(const RowId& id) {
        Spine* sp = currentSpine(id.root);
        return sp && sp->changed.count(id.sub);
    }

    // The changed keys, those set in place first, then those added in the order they were added.
    template <class M, class K = typename M::key_type>
    static std::vector<std::pair<const K*, bool>> inOrder(const M& changed) {
        std::vector<std::pair<const K*, std::uint64_t>> byOrder;
        for (const auto& [k, order] : changed) byOrder.emplace_back(&k, order);
        std::stable_sort(byOrder.begin(), byOrder.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        std::vector<std::pair<const K*, bool>> out;
        for (const auto& [k, order] : byOrder) out.emplace_back(k, order != 0);
        return out;
    }

    Spine* currentSpine(const String& key) {
        auto it = spineByKey_.find(key);
        if (it == spineByKey_.end()) return nullptr;
        const Value* v = data_->find(key);
        return v && v->isRecord() && v->recordRef() == it->second->record ? it->second : nullptr;
    }

    std::string ensureRoot() {
        if (rootId_) return "";
        rootFresh_ = true;
        return db_->recordId(name8_, location8_, 0, "", true, rootId_);
    }

    std::string ensureId(Spine& sp) {
        if (sp.id) return "";
        sp.fresh = true;
        return db_->recordId(name8_, location8_, 1, toUtf8(sp.key), true, sp.id);
    }

    // The rows of a record that was under the key until now.
    std::string dropRecord(const String& key, std::int64_t keep = 0) {
        auto it = dropped_.find(key);
        if (it == dropped_.end() || it->second == keep) return "";
        return db_->eraseRecord(it->second, false);
    }

    // The JSON of v into text_; "" or why it cannot be stored.
    std::string text(const Value& v) {
        if (!stringifyUtf8Into(v, text_))
            return "the data cannot be stored: Converting circular structure to JSON";
        return "";
    }

    // A top-level key as it is now: gone, a record kept a row per member, or one row of JSON. `whole`:
    // written anew even where its rows are there.
    std::string writeRoot(const String& key, bool moved, bool whole) {
        const Value* v = data_->find(key);
        SqliteStores::Db::RowKey row{rootId_, toUtf8(key)};
        if (!v || v->isUndefined()) {
            std::string err = dropRecord(key);
            return err.empty() ? db_->eraseRow(row) : err;
        }
        if (v->isRecord()) {
            const RecordRef& r = v->recordRef();
            Spine* sp = spineOf(*r);
            if (sp && sp->key == key && sp->stored && !whole)
                // The same record set again: its members are followed one by one.
                return moved ? db_->putRow(row, nullptr, nextSeq_++, true) : "";
            if (!sp && !r->watch() && r->size() >= kSplitFrom) sp = &watchSpine(key, r, false);
            if (sp && sp->key == key) {
                std::string err = ensureId(*sp);
                if (err.empty()) err = dropRecord(key, sp->id);
                if (err.empty()) err = db_->eraseRecord(sp->id, true);
                if (err.empty()) err = db_->putRow(row, nullptr, nextSeq_++, moved);
                if (err.empty()) err = writeSubs(*sp);
                return err;
            }
        }
        std::string err = text(*v);
        if (err.empty()) err = dropRecord(key);
        if (err.empty()) err = db_->putRow(row, &text_, nextSeq_++, moved);
        if (err.empty() && v->isObject() && !heldAlone(*v)) stillOpen_.insert({key, 0, {}});
        return err;
    }

    std::string writeSubs(Spine& sp) {
        for (const auto& [sub, v] : sp.record->entries()) {
            if (v.isUndefined()) continue;
            std::string err = text(v);
            if (err.empty()) err = db_->putRow({sp.id, toUtf8(sub)}, &text_, nextSeq_++, true);
            if (!err.empty()) return err;
            if (v.isObject() && !heldAlone(v)) stillOpen_.insert({sp.key, 1, sub});
        }
        return "";
    }

    std::string writeSub(Spine& sp, const String& sub, bool moved) {
        const Value* v = sp.record->find(sub);
        SqliteStores::Db::RowKey row{sp.id, toUtf8(sub)};
        if (!v || v->isUndefined()) return db_->eraseRow(row);
        std::string err = text(*v);
        if (err.empty()) err = db_->putRow(row, &text_, nextSeq_++, moved);
        if (err.empty() && v->isObject() && !heldAlone(*v)) stillOpen_.insert({sp.key, 1, sub});
        return err;
    }

    // A row whose list or record may have been changed in place: written when its text differs.
    std::string compareRow(const RowId& id) {
        const Value* v = nullptr;
        SqliteStores::Db::RowKey row{rootId_, toUtf8(id.level == 0 ? id.root : id.sub)};
        if (id.level == 0) {
            v = data_->find(id.root);
            if (v && v->isRecord() && spineOf(v->asRecord())) return "";  // followed member by member
            // Grown large in place: from now on a row per member.
            if (v && v->isRecord() && !v->asRecord().watch() && v->asRecord().size() >= kSplitFrom)
                return writeRoot(id.root, false, false);
        } else if (Spine* sp = currentSpine(id.root)) {
            v = sp->record->find(id.sub);
            row.record = sp->id;
        }
        if (!v || !v->isObject()) return "";  // its change is told otherwise
        std::string err = text(*v);
        if (!err.empty()) return err;
        std::string stored;
        bool found = false;
        if ((err = db_->readRow(row, stored, found)).size()) return err;
        if (!found || stored != text_) err = db_->putRow(row, &text_, nextSeq_++, false);
        if (err.empty() && !heldAlone(*v)) stillOpen_.insert(id);
        return err;
    }

    void notify(bool ok) {
        if (db_->clock) postFlushNotice(*db_->clock, weak_from_this(), ok);
    }

    std::shared_ptr<SqliteStores::Db> db_;
    String name_, location_;
    std::string name8_, location8_;
    RecordRef data_;
    std::int64_t nextSeq_ = 1;  // the order of the rows of one record, as the members were added
    std::string text_;          // the text being written; its memory kept between rows

    // What changed since the last write that went through (the records' watch tells it).
    bool quiet_ = false;
    bool all_ = false;  // the root record replaced: every row written anew
    std::uint64_t added_ = 0;
    std::map<String, std::uint64_t> rootChanged_;  // top-level keys set or removed (n > 0: added n-th)
    std::vector<const Record*> changedSpines_;     // split records with members set or removed
    std::set<String> spineAll_;                    // split records cleared or replaced in place
    std::set<RowId> check_;                        // lists and records given out: compared at the next write
    bool rootReached_ = false;                     // the root's members given out
    std::set<String> spineReached_;                // a split record's members given out
    std::set<RowId> open_, stillOpen_;             // rows whose lists or records are held elsewhere too

    std::unordered_map<const Record*, Spine> spines_;  // the split records, watched
    std::unordered_map<String, Spine*> spineByKey_;

    bool unread_ = false;       // the stored rows could not be read at open
    bool carryOver_ = false;    // read from the layout of before: written as rows, that row deleted
    bool keepOldCopy_ = false;  // the row of before is not a record: copied aside, then deleted
    std::vector<SqliteStores::Db::RowKey> badRows_;  // rows that could not be read: copied aside, deleted
    std::int64_t rootId_ = 0;                        // the root record's id in store_records; 0: none yet
    bool rootFresh_ = false;                         // made in the transaction under way
    std::map<String, std::int64_t> dropped_;         // records no longer under their key: rows to delete
};

}  // namespace

SqliteStores::SqliteStores(fs::path databaseFile, Clock& clock, LogFn log) : db_(std::make_shared<Db>()) {
    db_->file = std::move(databaseFile);
    db_->clock = &clock;
    db_->log = std::move(log);
}

SqliteStores::~SqliteStores() { close(); }

void SqliteStores::close() { db_->close(); }

void SqliteStores::setBusyTimeout(int ms) {
    db_->busyTimeoutMs = ms;
    if (db_->handle) sqlite3_busy_timeout(db_->handle, ms);
}

const fs::path& SqliteStores::databaseFile() const { return db_->file; }

std::shared_ptr<LocalStore> SqliteStores::open(const String& name, const String& location) {
    return open_.open(name, location, [&] { return std::make_shared<SqliteStore>(db_, name, location); });
}

void SqliteStores::writeAll() {
    open_.forEach<SqliteStore>([&](const String& name, const String& location, SqliteStore& store) {
        std::string err = store.write();
        if (!err.empty()) db_->logLine(describe(name, location) + ": not written at close: " + err);
    });
}

}  // namespace rt::common
