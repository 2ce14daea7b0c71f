/*
 * Shares one database connection among the stores it hands out and brings an opened file to the
 * current schema version. check_version reads DB_VERSION through config(); a file that is already
 * current just has its change journal checked, while a different version goes to upgrade_db. Some
 * storage errors are absorbed on the way: a missing version row counts as 0, a failed integrity
 * query becomes the report, and a journal that cannot be set up again is logged.
 */
#include "storage/sqlite_storage.h"

#include <charconv>

#include <fmt/format.h>

#include "common/config.h"
#include "common/log.h"
#include "storage/change_journal.h"
#include "storage/config_storage.h"
#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/reminders_storage.h"
#include "storage/storage_errors.h"
#include "storage/tasks_storage.h"

namespace larkbox::storage {

namespace {

std::shared_ptr<SqliteConnection> open_database_file(const std::filesystem::path& database) {
    std::error_code ec;
    // With an error_code, exists() returns false instead of throwing when the path cannot be
    // examined, so that case ends in the same DatabaseFileNotFoundError as a missing file.
    if (!std::filesystem::exists(database, ec)) throw DatabaseFileNotFoundError("Database file does not exist.");
    return SqliteConnection::open_existing(database);
}

// DB_VERSION as written by any version of this program: decimal text.
int parse_version(const std::string& text) {
    int version = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
    // Both tests are needed: empty text sets `error`, whereas "12a" parses as 12 without error and
    // shows up because `end` stops before the "a".
    if (error != std::errc() || end != text.data() + text.size())
        throw StorageError(fmt::format("DB_VERSION '{}' in database is not a number", text));
    return version;
}

}  // namespace

SqliteStorage::SqliteStorage(const std::filesystem::path& database) : db_(open_database_file(database)) {}

SqliteStorage::SqliteStorage(std::shared_ptr<SqliteConnection> db) : db_(std::move(db)) {}

ConfigStorage SqliteStorage::config() const { return ConfigStorage(db_); }
NoteStorage SqliteStorage::notes() const { return NoteStorage(db_); }
NoteBookStorage SqliteStorage::notebooks() const { return NoteBookStorage(db_); }
TasksStorage SqliteStorage::tasks() const { return TasksStorage(db_); }
RemindersStorage SqliteStorage::reminders() const { return RemindersStorage(db_); }

std::string SqliteStorage::integrity_check() const {
    Statement query(db_, "PRAGMA integrity_check;");
    std::string report;
    try {
        while (query.step()) {
            if (!report.empty()) report += '\n';
            report += query.text(0);
        }
    } catch (const StorageError& e) {
        // Lines gathered before the failure are dropped, so the caller gets the error text alone.
        return e.what();
    }
    return report;
}

void SqliteStorage::check_version() const {
    int db_version = 0;
    try {
        // Just the missing row is caught here. A DB_VERSION that is not a number raises the base
        // StorageError, which passes through to the caller.
        db_version = parse_version(config().get_config_value(CONFIG_DB_VERSION));
    } catch (const ConfigKeyError&) {
        db_version = 0;
    }
    if (db_version == CURRENT_DB_VERSION) {
        repair_change_journal();
        return;
    }
    get_logger("note_storage").info("Upgrading database version from {} to {}...", db_version, CURRENT_DB_VERSION);
    upgrade_db(db_version);
}

// The qualifier is required: a plain upgrade_db would find this member and not the free function.
void SqliteStorage::upgrade_db(int version) const { storage::upgrade_db(db_, version); }

void SqliteStorage::repair_change_journal() const {
    // Another program may have dropped a trigger and written unrecorded
    // changes since; the journal made anew tells every export so.
    if (change_journal_intact(db_)) return;
    try {
        install_change_journal(db_);
        get_logger("note_storage")
            .info("The database's change journal was missing or altered and has been set up again; the next "
                  "only-modified export reads every note once.");
    } catch (const StorageError& e) {
        // A file this run may not write: exports read every note meanwhile.
        get_logger("note_storage").debug("Change journal not repaired: {}", e.what());
    }
}

}  // namespace larkbox::storage
