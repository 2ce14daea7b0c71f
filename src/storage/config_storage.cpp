/*
 * Stores and looks up settings as text rows of the config table.
 */
#include "storage/config_storage.h"

#include <fmt/format.h>

#include "storage/storage_errors.h"

namespace larkbox::storage {

void ConfigStorage::set_config_value(std::string_view name, std::string_view config_value) const {
    Transaction transaction(db_, "saving settings");
    // The name is the table's primary key, so REPLACE overwrites an existing setting instead of
    // adding a second row.
    Statement(db_, "REPLACE INTO config(name, value) VALUES (?, ?)").bind(1, name).bind(2, config_value).run();
    transaction.commit();
}

std::string ConfigStorage::get_config_value(std::string_view name) const {
    Statement query(db_, "SELECT value FROM config WHERE name = ?");
    query.bind(1, name);
    // A missing setting throws, which keeps it distinct from one stored as empty text.
    if (!query.step()) throw ConfigKeyError(fmt::format("Config ID {} not found in database!", name));
    return query.text(0);
}

}  // namespace larkbox::storage
