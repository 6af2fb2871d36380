// A stored value as the next run reads it from the SQLite file of the stores (the sim and the desktop).
#pragma once

#include <filesystem>
#include <string>

#include "platform/common/sqlite_stores.h"

namespace contract {

inline std::string storedInFile(const std::filesystem::path& file, rt::Clock& clock, const rt::String& store,
                                const rt::String& key) {
    rt::common::SqliteStores reader(file, clock, [](std::string_view) {});
    return reader.open(store)->data()->get(key).toUtf8();
}

}  // namespace contract
