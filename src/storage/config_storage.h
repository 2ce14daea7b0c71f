#pragma once

#include <string>
#include <string_view>

#include "storage/sqlite_storage.h"

namespace larkbox::storage {

// The names of the settings; everything that reads or writes one uses these.
inline constexpr std::string_view CONFIG_DB_VERSION = "DB_VERSION";
inline constexpr std::string_view CONFIG_USN = "USN";
inline constexpr std::string_view CONFIG_AUTH_TOKEN = "auth_token";
inline constexpr std::string_view CONFIG_USER = "user";
inline constexpr std::string_view CONFIG_BACKEND = "backend";
inline constexpr std::string_view CONFIG_LAST_CONNECTION_TASKS = "last_connection_tasks";

// The settings table: text values by name.
class ConfigStorage : public SqliteStorage {
public:
    using SqliteStorage::SqliteStorage;

    void set_config_value(std::string_view name, std::string_view config_value) const;
    // Fails with ConfigKeyError "Config ID {name} not found in database!".
    std::string get_config_value(std::string_view name) const;
};

}  // namespace larkbox::storage
