#pragma once

// The backup database: one open connection and accessors for the stores
// that work on it. Stores are cheap; each accessor read makes a new one over
// the same connection.

#include <filesystem>
#include <memory>
#include <string>

#include "storage/sqlite_db.h"

namespace larkbox::storage {

class ConfigStorage;
class NoteStorage;
class NoteBookStorage;
class TasksStorage;
class RemindersStorage;

class SqliteStorage {
public:
    // Opens an existing database file; a missing file fails with
    // DatabaseFileNotFoundError("Database file does not exist.").
    explicit SqliteStorage(const std::filesystem::path& database);
    explicit SqliteStorage(std::shared_ptr<SqliteConnection> db);

    const std::shared_ptr<SqliteConnection>& db() const { return db_; }

    ConfigStorage config() const;
    NoteStorage notes() const;
    NoteBookStorage notebooks() const;
    TasksStorage tasks() const;
    RemindersStorage reminders() const;

    // SQLite's integrity report, exactly "ok" for a sound file; the error
    // text when reading the report fails.
    std::string integrity_check() const;
    // Upgrades the file when its DB_VERSION (0 when missing) is not current.
    void check_version() const;
    void upgrade_db(int version) const;

private:
    void repair_change_journal() const;

protected:
    std::shared_ptr<SqliteConnection> db_;
};

}  // namespace larkbox::storage
