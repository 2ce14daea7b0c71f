/*
 * Opens, checks and creates the backup database, turning selected storage errors into
 * ProgramTerminatedError with advice for the user and letting the others pass. initialize_storage
 * builds on the other functions: it checks for an existing file unless forced, creates the new one
 * and opens it through get_storage.
 */
#include "app/open_database.h"

#include <fmt/format.h>

#include "common/errors.h"
#include "common/log.h"
#include "storage/db_schema.h"
#include "storage/storage_errors.h"

namespace larkbox::app {

namespace {

Logger logger() { return get_logger("cli_app_storage"); }

}  // namespace

storage::SqliteStorage get_storage(const std::filesystem::path& database_path) {
    logger().info("Reading database {}...", database_path.filename().string());
    try {
        return storage::SqliteStorage(database_path);
    } catch (const DatabaseFileNotFoundError&) {
        throw ProgramTerminatedError(
            fmt::format("Database file {} does not exist. Initialize database first!", database_path.string()));
    }
}

void raise_on_old_database_version(const storage::SqliteStorage& storage) {
    try {
        storage.check_version();
    } catch (const DatabaseResyncRequiredError&) {
        throw ProgramTerminatedError("The database version has been updated. Full resync is required.");
    }
}

void raise_on_existing_database(const std::filesystem::path& database_path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing. A status that cannot be read counts as not existing and passes.
    if (std::filesystem::exists(std::filesystem::symlink_status(database_path, ec)))
        throw ProgramTerminatedError(
            "Database already exists. Use --force option to overwrite existing database file.");
}

storage::SqliteStorage initialize_storage(const std::filesystem::path& database_path, bool force,
                                          const storage::DatabaseSettings& settings) {
    logger().info("Initializing database {}...", database_path.filename().string());
    if (!force) raise_on_existing_database(database_path);
    try {
        storage::create_database(database_path, settings, force);
    } catch (const DatabaseExistsError&) {
        // A file can appear between the check above and the creation. This second check words that
        // for the user; if the file is gone again by now, the original error goes on.
        raise_on_existing_database(database_path);
        throw;
    }
    return get_storage(database_path);
}

}  // namespace larkbox::app
