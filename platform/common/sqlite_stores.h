// Local stores kept in one SQLite database: a row per (name, location) holding the root record as JSON.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/platform/platform.h"

namespace rt::common {

class SqliteStores : public LocalStores {
public:
    using LogFn = std::function<void(std::string_view)>;

    // The database is opened (and created with its folder) on the first open(). Flush notices are posted
    // through `clock`; diagnostics go to `log`.
    SqliteStores(std::filesystem::path databaseFile, Clock& clock, LogFn log);
    ~SqliteStores() override;  // writes pending changes of the stores still open
    SqliteStores(const SqliteStores&) = delete;
    SqliteStores& operator=(const SqliteStores&) = delete;

    std::shared_ptr<LocalStore> open(const String& name, const String& location = u"/") override;
    void writeAll() override;

    const std::filesystem::path& databaseFile() const;

    struct Db;

private:
    std::shared_ptr<Db> db_;
    std::map<std::pair<String, String>, std::weak_ptr<LocalStore>> open_;
};

}  // namespace rt::common
