#include "storage/db_schema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "common/config.h"
#include "storage/change_journal.h"
#include "storage/config_storage.h"
#include "storage/storage_errors.h"

namespace larkbox::storage {

namespace {

#define LARKBOX_NOTES_TITLE_INDEX "CREATE INDEX IF NOT EXISTS idx_notes_title ON notes(title COLLATE NOCASE);"
#define LARKBOX_LINKED_TABLE                                                                          \
    "CREATE TABLE IF NOT EXISTS notebooks_linked(guid TEXT PRIMARY KEY, notebook_guid TEXT, usn INT " \
    "DEFAULT 0);"
#define LARKBOX_LINKED_INDEX "CREATE INDEX IF NOT EXISTS idx_notebooks_linked ON notebooks_linked(guid, notebook_guid);"
#define LARKBOX_RAW_NULL_INDEX "CREATE INDEX IF NOT EXISTS idx_notes_raw_null ON notes(guid) WHERE raw_note IS NULL;"
#define LARKBOX_TASKS_TABLE "CREATE TABLE IF NOT EXISTS tasks(guid TEXT PRIMARY KEY, note_guid TEXT, raw_task BLOB);"
#define LARKBOX_REMINDERS_TABLE \
    "CREATE TABLE IF NOT EXISTS reminders(guid TEXT PRIMARY KEY, task_guid TEXT, raw_reminder BLOB);"
#define LARKBOX_TASKS_INDEX "CREATE INDEX IF NOT EXISTS idx_tasks ON tasks(note_guid);"
#define LARKBOX_REMINDERS_INDEX "CREATE INDEX IF NOT EXISTS idx_reminders ON reminders(task_guid);"
// How many sync runs in a row failed to download a waiting note; a row goes
// when the note is stored. Version 7.
#define LARKBOX_NOTE_FAILURES_TABLE \
    "CREATE TABLE IF NOT EXISTS note_failures(guid TEXT PRIMARY KEY, runs INT NOT NULL DEFAULT 0);"

// The stored notes of each notebook, with what listing them in title order
// needs: counting, listing and the export's checks read this index alone
// instead of every row, whose blobs fill the table's pages. Version 8.
#define LARKBOX_NOTES_STORED_INDEX                                                            \
    "CREATE INDEX IF NOT EXISTS idx_notes_stored ON notes(notebook_guid, is_active, title, guid) " \
    "WHERE raw_note IS NOT NULL;"

}  // namespace

const char* const SCHEMA_SCRIPT =
    "CREATE TABLE IF NOT EXISTS notebooks(guid TEXT PRIMARY KEY, name TEXT, stack TEXT);"  //
    LARKBOX_LINKED_TABLE
    "CREATE TABLE IF NOT EXISTS notes(guid TEXT PRIMARY KEY, title TEXT, notebook_guid TEXT, is_active BOOLEAN, "
    "raw_note BLOB);"  //
    LARKBOX_TASKS_TABLE LARKBOX_REMINDERS_TABLE
    "CREATE TABLE IF NOT EXISTS config(name TEXT PRIMARY KEY, value TEXT);"                                 //
    LARKBOX_NOTE_FAILURES_TABLE "CREATE INDEX IF NOT EXISTS idx_notes ON notes(notebook_guid, is_active);"  //
    LARKBOX_NOTES_TITLE_INDEX LARKBOX_LINKED_INDEX LARKBOX_RAW_NULL_INDEX LARKBOX_TASKS_INDEX LARKBOX_REMINDERS_INDEX
        LARKBOX_NOTES_STORED_INDEX;

// The size the sync chunks gave for each note queued for download (its
// content and attachments), so that a run resuming an earlier run's queue
// knows, before downloading, which notes are larger than the memory budget.
// A row stays when the note is stored: a note marked for download again
// keeps its last known size.
const char* const NOTE_SIZES_TABLE = "CREATE TABLE IF NOT EXISTS note_sizes(guid TEXT PRIMARY KEY, size INT NOT NULL);";

const char* const NOTES_KEPT_TABLE =
    "CREATE TABLE IF NOT EXISTS notes_kept(guid TEXT PRIMARY KEY, title TEXT, notebook_guid TEXT, "
    "is_active BOOLEAN, raw_note BLOB);";

namespace {

// The file is made with owner-only permissions before SQLite sees it, so the
// token it will hold is never readable by others, not even for a moment.
void create_private_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno == EEXIST) throw DatabaseExistsError(fmt::format("Database file {} already exists", path.string()));
        throw StorageError(fmt::format("Cannot create database file {}: {}", path.string(), std::strerror(errno)));
    }
    ::fchmod(fd, S_IRUSR | S_IWUSR);  // the umask may have removed bits; never adds any
    ::close(fd);
}

// Notes are blobs of tens or hundreds of KiB, and SQLite reads a blob's
// overflow pages one page at a time. 16 KiB pages read them with a quarter
// of the calls (an export runs about a tenth faster) and cost the one-note
// write transactions of a sync nothing measurable; larger pages made those
// dearer. Only an empty file takes it: files made before keep their size.
void start_new_file(const std::shared_ptr<SqliteConnection>& db) { db->execute_script("PRAGMA page_size = 16384;"); }

}  // namespace

void initialize_db(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        throw DatabaseExistsError(fmt::format("Database file {} already exists", path.string()));
    create_private_file(path);
    auto db = SqliteConnection::open_existing(path);
    start_new_file(db);
    db->execute_script(SCHEMA_SCRIPT);
    install_change_journal(db);
}

namespace {

// A file made under a unique name beside `target`, removed (with what
// SQLite may have left beside it) unless release() was reached.
class TemporaryDatabaseFile {
public:
    explicit TemporaryDatabaseFile(const std::filesystem::path& target) {
        std::string pattern = target.string() + ".new-XXXXXX";
        const int fd = ::mkstemp(pattern.data());  // owner-only from the start
        if (fd < 0)
            throw StorageError(
                fmt::format("Cannot create a new database file beside {}: {}", target.string(), std::strerror(errno)));
        ::close(fd);
        path_ = pattern;
    }
    ~TemporaryDatabaseFile() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        std::filesystem::remove(path_.string() + "-journal", ec);
    }
    TemporaryDatabaseFile(const TemporaryDatabaseFile&) = delete;
    TemporaryDatabaseFile& operator=(const TemporaryDatabaseFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::filesystem::path path_;
};

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The names SQLite gives the files that belong to a database file: a rollback
// journal, or the write-ahead log and its index.
constexpr const char* SIDE_FILE_SUFFIXES[] = {"-journal", "-wal", "-shm"};

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    return std::filesystem::path(path.string() + suffix);
}

// An interrupted write leaves a journal that SQLite plays back on the next
// open of whatever file then has the name: played into a new file, it
// ruins it. Opening the old file and reading it settles it here (the
// journal is rolled back into the file it belongs to and removed; a
// write-ahead log is checkpointed when the connection closes).
void settle_side_files(const std::filesystem::path& path) {
    try {
        auto db = SqliteConnection::open_existing(path);
        Statement(db, "SELECT count(*) FROM sqlite_master").step();
    } catch (const StorageError&) {
        // Not a readable database: its side files go with it to the kept copy.
    }
}

// Keeps the file about to be replaced as <path>.bak, with any side files the
// settling left, so that the pair stays consistent there. The path keeps a
// file all the while (a hard link) where the file system allows it.
void keep_replaced_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return;
    settle_side_files(path);
    const std::filesystem::path kept = replaced_database_path(path);
    for (const char* suffix : SIDE_FILE_SUFFIXES) std::filesystem::remove(with_suffix(kept, suffix), ec);
    std::filesystem::remove(kept, ec);
    if (::link(path.c_str(), kept.c_str()) != 0 && ::rename(path.c_str(), kept.c_str()) != 0)
        throw StorageError(
            fmt::format("Cannot keep the replaced database as {}: {}", kept.string(), std::strerror(errno)));
    for (const char* suffix : SIDE_FILE_SUFFIXES) {
        const auto side = with_suffix(path, suffix);
        if (!std::filesystem::exists(std::filesystem::symlink_status(side, ec))) continue;
        if (::rename(side.c_str(), with_suffix(kept, suffix).c_str()) != 0)
            throw StorageError(fmt::format("Cannot move {} aside before replacing the database: {}", side.string(),
                                           std::strerror(errno)));
    }
}

}  // namespace

std::filesystem::path replaced_database_path(const std::filesystem::path& path) {
    return std::filesystem::path(path.string() + ".bak");
}

void create_database(const std::filesystem::path& path, const DatabaseSettings& settings, bool replace) {
    std::error_code ec;
    if (!replace && std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        throw DatabaseExistsError(fmt::format("Database file {} already exists", path.string()));
    TemporaryDatabaseFile file(path);
    {
        auto db = SqliteConnection::open_existing(file.path());
        start_new_file(db);
        Transaction transaction(db);
        db->execute_script(SCHEMA_SCRIPT);
        install_change_journal(db);
        for (const auto& [name, value] : settings)
            Statement(db, "REPLACE INTO config(name, value) VALUES (?, ?)").bind(1, name).bind(2, value).run();
        transaction.commit();
    }  // closed, and synced to disk by SQLite's commit, before it takes the name
    if (replace) keep_replaced_file(path);
    const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, file.path().c_str(), AT_FDCWD, path.c_str(), flags) != 0) {
        if (errno == EEXIST) throw DatabaseExistsError(fmt::format("Database file {} already exists", path.string()));
        throw StorageError(
            fmt::format("Cannot put the new database in place at {}: {}", path.string(), std::strerror(errno)));
    }
    file.release();
    sync_folder(path.parent_path());
}

void upgrade_db(const std::shared_ptr<SqliteConnection>& db, int version) {
    const bool full_resync = version == 0;
    if (full_resync) {
        db->execute_script("DROP TABLE notebooks; DROP TABLE notes;");
        db->execute_script(SCHEMA_SCRIPT);
    }
    if (version < 3) db->execute_script(LARKBOX_NOTES_TITLE_INDEX);
    if (version < 4) db->execute_script(LARKBOX_LINKED_TABLE LARKBOX_LINKED_INDEX);
    if (version < 5) db->execute_script(LARKBOX_RAW_NULL_INDEX);
    ConfigStorage config(db);
    if (version < 6) {
        config.set_config_value(CONFIG_LAST_CONNECTION_TASKS, "0");
        db->execute_script(LARKBOX_TASKS_TABLE LARKBOX_REMINDERS_TABLE LARKBOX_TASKS_INDEX LARKBOX_REMINDERS_INDEX);
    }
    if (version < 7) db->execute_script(LARKBOX_NOTE_FAILURES_TABLE);
    // A file an older version wrote to after it was at 8 (it sets the
    // version back) keeps a sound journal: the triggers fired all the same.
    if (version < 8) {
        db->execute_script(LARKBOX_NOTES_STORED_INDEX);
        install_change_journal(db);
    }
    config.set_config_value(CONFIG_DB_VERSION, std::to_string(CURRENT_DB_VERSION));
    if (full_resync) {
        config.set_config_value(CONFIG_USN, "0");
        throw DatabaseResyncRequiredError();
    }
}

}  // namespace larkbox::storage
