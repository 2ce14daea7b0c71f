#pragma once

// Opening and creating the backup database on behalf of the operations,
// with the messages the user sees when that fails.

#include <filesystem>

#include "storage/db_schema.h"
#include "storage/sqlite_storage.h"

namespace larkbox::app {

storage::SqliteStorage get_storage(const std::filesystem::path& database_path);
void raise_on_old_database_version(const storage::SqliteStorage& storage);
void raise_on_existing_database(const std::filesystem::path& database_path);
// A new database holding `settings`, put in place whole (see
// storage::create_database): a forced run never leaves the old backup
// deleted and the new one unfinished.
storage::SqliteStorage initialize_storage(const std::filesystem::path& database_path, bool force,
                                          const storage::DatabaseSettings& settings = {});

}  // namespace larkbox::app
