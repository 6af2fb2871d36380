#include "platform/common/sqlite_stores.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <system_error>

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
    Stmt select, upsert, remove;

    ~Db() { close(); }

    void close() {
        select.reset();
        upsert.reset();
        remove.reset();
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
                "CREATE TABLE IF NOT EXISTS stores ("
                "  name TEXT NOT NULL, location TEXT NOT NULL, data TEXT NOT NULL,"
                "  PRIMARY KEY (name, location)) WITHOUT ROWID;";
            char* msg = nullptr;
            rc = sqlite3_exec(handle, setup, nullptr, nullptr, &msg);
            if (rc != SQLITE_OK) {
                error = "cannot set up the store database " + file.string() + ": " + (msg ? msg : "?");
                sqlite3_free(msg);
                corrupt = isCorruption(rc);
            } else if (std::string check = quickCheck(); check != "ok") {
                error = "its check says: " + check;
                corrupt = true;
            } else if (!prepare(select, "SELECT data FROM stores WHERE name = ?1 AND location = ?2") ||
                       !prepare(upsert,
                                "INSERT INTO stores (name, location, data) VALUES (?1, ?2, ?3) "
                                "ON CONFLICT (name, location) DO UPDATE SET data = excluded.data") ||
                       !prepare(remove, "DELETE FROM stores WHERE name = ?1 AND location = ?2")) {
                error = sqlError("cannot prepare the store statements");
            }
        }
        if (!error.empty()) {
            select.reset();
            upsert.reset();
            remove.reset();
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

    bool prepare(Stmt& out, const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            return false;
        out.reset(s);
        return true;
    }

    // Binds name and location (and data) as parameters; nothing from outside is ever part of the SQL.
    bool bindKey(sqlite3_stmt* s, const std::string& name, const std::string& location) {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return sqlite3_bind_text(s, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT) ==
                   SQLITE_OK &&
               sqlite3_bind_text(s, 2, location.data(), static_cast<int>(location.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }

    // The stored JSON text, nullopt when there is no row; error set on failure.
    std::optional<std::string> load(const String& name, const String& location, std::string& error) {
        if (const auto& e = ensureOpen(); !e.empty()) {
            error = e;
            return std::nullopt;
        }
        sqlite3_stmt* s = select.get();
        std::optional<std::string> out;
        if (!bindKey(s, toUtf8(name), toUtf8(location))) {
            error = sqlError("cannot read");
            return std::nullopt;
        }
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out = std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        } else if (rc != SQLITE_DONE) {
            error = sqlError("cannot read");
        }
        sqlite3_reset(s);
        return out;
    }

    std::string save(const String& name, const String& location, const std::string& json) {
        if (const auto& e = ensureOpen(); !e.empty()) return e;
        sqlite3_stmt* s = upsert.get();
        if (!bindKey(s, toUtf8(name), toUtf8(location)) ||
            sqlite3_bind_text(s, 3, json.data(), static_cast<int>(json.size()), SQLITE_STATIC) != SQLITE_OK)
            return sqlError("cannot write");
        int rc = sqlite3_step(s);
        std::string err = rc == SQLITE_DONE ? "" : sqlError("cannot write");
        sqlite3_reset(s);
        return err;
    }

    // As save, in one transaction with a copy of the stored row into the table "unreadable" (made when first
    // needed), so that data which could not be read is never written over without a copy kept.
    std::string saveKeepingCopy(const String& name, const String& location, const std::string& json) {
        if (const auto& e = ensureOpen(); !e.empty()) return e;
        if (!exec("BEGIN IMMEDIATE")) return sqlError("cannot write");
        std::string err;
        sqlite3_stmt* raw = nullptr;
        if (!exec("CREATE TABLE IF NOT EXISTS unreadable (name TEXT NOT NULL, location TEXT NOT NULL,"
                  "  data TEXT NOT NULL, kept TEXT NOT NULL)") ||
            sqlite3_prepare_v2(
                handle,
                "INSERT INTO unreadable (name, location, data, kept) SELECT name, location, data,"
                "  strftime('%Y-%m-%dT%H:%M:%SZ', 'now') FROM stores"
                "  WHERE name = ?1 AND location = ?2",
                -1, &raw, nullptr) != SQLITE_OK) {
            err = sqlError("cannot keep a copy of the unreadable data");
        } else {
            Stmt copy(raw);
            if (!bindKey(raw, toUtf8(name), toUtf8(location)) || sqlite3_step(raw) != SQLITE_DONE)
                err = sqlError("cannot keep a copy of the unreadable data");
        }
        if (err.empty()) err = save(name, location, json);
        if (err.empty() && !exec("COMMIT")) err = sqlError("cannot write");
        if (!err.empty()) exec("ROLLBACK");
        return err;
    }

    bool exec(const char* sql) { return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    std::string erase(const String& name, const String& location) {
        if (const auto& e = ensureOpen(); !e.empty()) return e;
        sqlite3_stmt* s = remove.get();
        if (!bindKey(s, toUtf8(name), toUtf8(location))) return sqlError("cannot delete");
        int rc = sqlite3_step(s);
        std::string err = rc == SQLITE_DONE ? "" : sqlError("cannot delete");
        sqlite3_reset(s);
        return err;
    }
};

namespace {

class SqliteStore : public LocalStore, public std::enable_shared_from_this<SqliteStore> {
public:
    SqliteStore(std::shared_ptr<SqliteStores::Db> db, String name, String location)
        : db_(std::move(db)),
          name_(std::move(name)),
          location_(std::move(location)),
          data_(std::make_shared<Record>()) {
        std::string error;
        stored_ = db_->load(name_, location_, error);
        if (!error.empty()) {
            // What is stored is unknown until a read succeeds; nothing is written over it before then.
            unread_ = true;
            db_->logLine(describe(name_, location_) + ": " + error + "; starting empty");
            return;
        }
        if (!stored_) return;
        auto parsed = parseJsonUtf8(*stored_);
        if (parsed.ok() && parsed.value.isRecord()) {
            *data_ = parsed.value.asRecord();  // into our record: the handle given out never changes
        } else {
            stored_ = "{}";  // left alone until something is written: no rewrite just for being opened
            keepCopy_ = true;
            db_->logLine(describe(name_, location_) + ": stored data is unreadable (" +
                         (parsed.ok() ? std::string("not a record") : parsed.error) + "); starting empty");
        }
    }

    ~SqliteStore() override {
        if (db_->closed) return;
        std::string err = write(false);
        if (!err.empty()) db_->logLine(describe(name_, location_) + ": pending changes lost: " + err);
    }

    const String& name() const override { return name_; }
    const String& location() const override { return location_; }
    RecordRef data() override { return data_; }

    void flush() override {
        std::string err = write(true);
        if (!err.empty()) db_->logLine(describe(name_, location_) + ": flush failed: " + err);
        notify(err.empty());
    }

    void clear() override {
        data_->clear();
        std::string err = db_->erase(name_, location_);
        if (err.empty()) {
            stored_.reset();
            unread_ = false;
            keepCopy_ = false;
        } else
            db_->logLine(describe(name_, location_) + ": clear failed: " + err);
    }

    // Writes when the record differs from the stored copy (always when forced); "" on success.
    std::string write(bool force) {
        // A record always has a text ("{}" at least): none means a cycle. The text is written into the
        // memory of the one before, so a large store is not allocated and copied on every flush.
        std::string& text = next_;
        if (!stringifyUtf8Into(Value(data_), text))
            return "the data cannot be stored: Converting circular structure to JSON";
        if (unread_) {
            std::string error;
            auto stored = db_->load(name_, location_, error);
            if (!error.empty()) return error;
            if (stored)
                return "what was stored could not be read when the store was opened; it is kept, and this "
                       "run's changes are not written over it";
            unread_ = false;  // nothing was stored: nothing to lose
        }
        if (!force && (stored_ ? *stored_ == text : data_->empty())) return "";
        std::string err =
            keepCopy_ ? db_->saveKeepingCopy(name_, location_, text) : db_->save(name_, location_, text);
        if (err.empty()) {
            if (!stored_) stored_.emplace();
            std::swap(*stored_, text);
            if (keepCopy_)
                db_->logLine(describe(name_, location_) +
                             ": the stored data that could not be read is kept in " +
                             "the table \"unreadable\" of " + db_->file.string());
            keepCopy_ = false;
        }
        return err;
    }

private:
    void notify(bool ok) {
        if (db_->clock) postFlushNotice(*db_->clock, weak_from_this(), ok);
    }

    std::shared_ptr<SqliteStores::Db> db_;
    String name_, location_;
    RecordRef data_;
    std::optional<std::string> stored_;  // the JSON text of the stored row, nullopt when there is none
    std::string next_;                   // the text being written; the memory of the one before
    bool unread_ = false;                // the stored row could not be read at open
    bool keepCopy_ = false;              // the stored row is not a record: copied before it is written over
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
        std::string err = store.write(false);
        if (!err.empty()) db_->logLine(describe(name, location) + ": not written at close: " + err);
    });
}

}  // namespace rt::common
