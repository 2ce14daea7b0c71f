#pragma once

#include <string>
#include <string_view>

#include "storage/sqlite_storage.h"

namespace larkbox::storage {

// The settings table: text values by name.
class ConfigStorage : public SqliteStorage {
public:
    using SqliteStorage::SqliteStorage;

    void set_config_value(std::string_view name, std::string_view config_value) const;
    // Fails with ConfigKeyError "Config ID {name} not found in database!".
    std::string get_config_value(std::string_view name) const;
};

}  // namespace larkbox::storage
