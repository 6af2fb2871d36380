// Local stores kept in one SQLite database: a row per (name, location) holding the root record as JSON.
// A store released by its last holder writes its pending changes.
//
// Made to keep a player's progress: the folder is the user's alone (0700) and the database with its -wal and
// -shm files too (0600); a failed flush leaves memory and the stored copy as they were and says why; a
// database found damaged at open is moved aside as "<file>.corrupt-<UTC time>", its -wal and -shm files
// beside it, all as they were, and a fresh one started; a store whose stored copy could not be read at open
// is never written over; a stored row that is not a JSON record is copied into the table "unreadable" (name,
// location, data, kept: the UTC time) in the same transaction as the first write over it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/common/open_stores.h"
#include "runtime/platform/platform.h"

namespace rt::common {

// The database file's name in a platform's private storage folder.
inline constexpr const char* kStoreDatabaseName = "localstores.db";

class SqliteStores : public LocalStores {
public:
    using LogFn = std::function<void(std::string_view)>;

    // The database is opened (and created with its folder) on the first open(). Flush notices are posted
    // through `clock`; diagnostics go to `log`.
    SqliteStores(std::filesystem::path databaseFile, Clock& clock, LogFn log);
    // Closes the database without writing: the owner calls writeAll() at a normal close, so that ending
    // without one loses unflushed changes as a killed process does. Stores still held elsewhere go inert.
    ~SqliteStores() override;
    SqliteStores(const SqliteStores&) = delete;
    SqliteStores& operator=(const SqliteStores&) = delete;

    std::shared_ptr<LocalStore> open(const String& name, const String& location = u"/") override;
    void writeAll() override;

    const std::filesystem::path& databaseFile() const;
    // How long an operation waits for another connection's lock before it fails (1000 ms at first).
    void setBusyTimeout(int ms);
    // Closes the database now without writing; every store goes inert (as when the process is killed).
    void close();

    struct Db;

private:
    std::shared_ptr<Db> db_;
    OpenStores open_;
};

}  // namespace rt::common
