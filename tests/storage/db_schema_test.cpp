/*
 * Checks how a database file is created, how opening treats a missing one, and how files of older
 * and newer versions are brought to the current one. The upgrade tests build an old file by hand,
 * run check_version() on it and compare the result with the same table and index sets that a new
 * file must have. A schema change therefore has to arrive by both routes, creation and upgrade,
 * and be entered in those sets.
 */
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "storage/change_journal.h"
#include "storage/config_storage.h"
#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/sqlite_storage.h"
#include "storage/storage_errors.h"
#include "support/note_samples.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::storage {
namespace {

// The NOT LIKE leaves out SQLite's own objects, such as the sqlite_autoindex entries it makes for
// each TEXT PRIMARY KEY, which would otherwise show up among the indexes.
std::set<std::string> schema_names(const SqliteStorage& storage, const char* type) {
    Statement query(storage.db(), "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'");
    query.bind(1, std::string_view(type));
    std::set<std::string> names;
    while (query.step()) names.insert(query.text(0));
    return names;
}

// Turns the exception for a missing key into nullopt, so a test can tell an absent setting from an
// empty one in a single comparison.
std::optional<std::string> config_value(const SqliteStorage& storage, const char* name) {
    try {
        return storage.config().get_config_value(name);
    } catch (const ConfigKeyError&) {
        return std::nullopt;
    }
}

// Compared for equality, so a table too many fails as well as one too few. Triggers are in neither
// set.
const std::set<std::string> kAllTables{"notebooks", "notebooks_linked", "notes",      "tasks",         "reminders",
                                       "config",    "note_failures",    "notes_kept", "change_journal"};
const std::set<std::string> kAllIndexes{"idx_notes",     "idx_notes_title", "idx_notebooks_linked", "idx_notes_raw_null",
                                        "idx_tasks",     "idx_reminders",   "idx_change_journal_item",
                                        "idx_notes_stored"};

TEST(InitializeDb, CreatesPrivateFileWithFullSchemaAndNoSettings) {
    test::TempDir dir;
    initialize_db(dir / "new.db");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "new.db").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    SqliteStorage storage(dir / "new.db");
    EXPECT_EQ(schema_names(storage, "table"), kAllTables);
    EXPECT_EQ(schema_names(storage, "index"), kAllIndexes);
    // Opening the storage does not write a version either; in these tests that is left to
    // check_version().
    EXPECT_EQ(config_value(storage, "DB_VERSION"), std::nullopt);
    EXPECT_EQ(storage.integrity_check(), "ok");
    Statement page_size(storage.db(), "PRAGMA page_size;");
    ASSERT_TRUE(page_size.step());
    EXPECT_EQ(page_size.integer(0), 16384);  // blobs read in fewer, larger pages
}

TEST(InitializeDb, RefusesExistingPathAndLeavesItUnchanged) {
    test::TempDir dir;
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before initialize_db meets it.
    std::ofstream(dir / "taken.db") << "not a database";
    EXPECT_THROW(initialize_db(dir / "taken.db"), DatabaseExistsError);
    EXPECT_EQ(test::read_file(dir / "taken.db"), "not a database");
}

TEST(OpenDatabase, MissingFileIsNotCreated) {
    test::TempDir dir;
    try {
        SqliteStorage storage(dir / "missing.db");
        FAIL() << "opened a missing file";
    } catch (const DatabaseFileNotFoundError& e) {
        EXPECT_STREQ(e.what(), "Database file does not exist.");
    }
    // SQLite's plain open creates a missing file, so the exception alone would not prove that none
    // was left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
}

// A database as an older version left it: the tables and indexes that
// version had, some data, and its settings.
class OldDatabase : public ::testing::Test {
protected:
    // The steps add up: make(5) has the title, linked-notebook and raw-null parts but no tasks,
    // reminders or note_failures. Every file gets one note, one notebook and USN 123, so a test
    // can tell kept data from emptied data.
    SqliteStorage make(int version) {
        auto db = SqliteConnection::open_or_create(dir_ / "old.db");
        db->execute_script(
            "CREATE TABLE notebooks(guid TEXT PRIMARY KEY, name TEXT, stack TEXT);"
            "CREATE TABLE notes(guid TEXT PRIMARY KEY, title TEXT, notebook_guid TEXT, is_active BOOLEAN, "
            "raw_note BLOB);"
            "CREATE TABLE config(name TEXT PRIMARY KEY, value TEXT);"
            "CREATE INDEX idx_notes ON notes(notebook_guid, is_active);");
        if (version >= 3) db->execute_script("CREATE INDEX idx_notes_title ON notes(title COLLATE NOCASE);");
        if (version >= 4)
            db->execute_script(
                "CREATE TABLE notebooks_linked(guid TEXT PRIMARY KEY, notebook_guid TEXT, usn INT DEFAULT 0);"
                "CREATE INDEX idx_notebooks_linked ON notebooks_linked(guid, notebook_guid);");
        if (version >= 5) db->execute_script("CREATE INDEX idx_notes_raw_null ON notes(guid) WHERE raw_note IS NULL;");
        if (version >= 6)
            db->execute_script("CREATE TABLE tasks(guid TEXT PRIMARY KEY, note_guid TEXT, raw_task BLOB);"
                               "CREATE TABLE reminders(guid TEXT PRIMARY KEY, task_guid TEXT, raw_reminder BLOB);"
                               "CREATE INDEX idx_tasks ON tasks(note_guid);"
                               "CREATE INDEX idx_reminders ON reminders(task_guid);"
                               "INSERT INTO config VALUES ('last_connection_tasks', '0');");
        if (version >= 7)
            db->execute_script("CREATE TABLE note_failures(guid TEXT PRIMARY KEY, runs INT NOT NULL DEFAULT 0);");
        SqliteStorage storage(db);
        storage.notes().add_note(test::sample_note("n1", "Kept", "nb1"));
        db->execute_script("INSERT INTO notebooks VALUES ('nb1', 'Book', NULL)");
        storage.config().set_config_value("USN", "123");
        // Version 0 stands for a file with no DB_VERSION entry at all, not for one that holds "0".
        if (version > 0) storage.config().set_config_value("DB_VERSION", std::to_string(version));
        return storage;
    }

    test::TempDir dir_;
};

TEST_F(OldDatabase, WithoutVersionIsEmptiedOnceAndNeedsResync) {
    SqliteStorage storage = make(0);
    // The exception comes after the work is done: the schema is complete, the note is gone and USN
    // has gone from 123 to 0. As the version is then stored, the second call below finds a current
    // file and passes.
    EXPECT_THROW(storage.check_version(), DatabaseResyncRequiredError);
    EXPECT_EQ(schema_names(storage, "table"), kAllTables);
    EXPECT_EQ(schema_names(storage, "index"), kAllIndexes);
    EXPECT_EQ(storage.notes().get_notes_count(), 0);
    // The current version is written out as a literal here and in the tests below, so raising it
    // means changing them too.
    EXPECT_EQ(config_value(storage, "DB_VERSION"), "8");
    EXPECT_EQ(config_value(storage, "USN"), "0");
    EXPECT_EQ(config_value(storage, "last_connection_tasks"), "0");
    EXPECT_NO_THROW(storage.check_version());
    EXPECT_EQ(config_value(storage, "DB_VERSION"), "8");
}

class OldDatabaseKeepsData : public OldDatabase, public ::testing::WithParamInterface<int> {};

TEST_P(OldDatabaseKeepsData, GainsMissingSchemaAndKeepsNotesAndUsn) {
    SqliteStorage storage = make(GetParam());
    EXPECT_NO_THROW(storage.check_version());
    EXPECT_EQ(schema_names(storage, "table"), kAllTables);
    EXPECT_EQ(schema_names(storage, "index"), kAllIndexes);
    EXPECT_EQ(storage.notes().get_notes_count(), 1);
    EXPECT_EQ(config_value(storage, "USN"), "123");
    EXPECT_EQ(config_value(storage, "DB_VERSION"), "8");
    // Files from version 6 on already hold this entry from make(); for 2 and 5 the upgrade has to
    // add it.
    EXPECT_EQ(config_value(storage, "last_connection_tasks"), "0");
    // The table's presence is not enough: the journal must also be readable with its triggers and
    // identity in place.
    EXPECT_TRUE(read_change_journal(storage.db()));
}

// Each value starts at a different gap: 2 lacks all the later steps, 5 lacks tasks and reminders,
// 6 lacks note_failures, and 7 lacks only the kept copies, the journal and their indexes.
INSTANTIATE_TEST_SUITE_P(Versions, OldDatabaseKeepsData, ::testing::Values(2, 5, 6, 7));

TEST_F(OldDatabase, NewerVersionOnlyRewritesTheVersion) {
    SqliteStorage storage = make(5);
    // The two tables are made without their indexes and without the last_connection_tasks entry,
    // so an upgrade step run by mistake would show in the checks below.
    storage.db()->execute_script("CREATE TABLE tasks(guid TEXT PRIMARY KEY, note_guid TEXT, raw_task BLOB);"
                                 "CREATE TABLE reminders(guid TEXT PRIMARY KEY, task_guid TEXT, raw_reminder BLOB);");
    // Replaces the 5 that make() stored; 9 is above the current 8, so the version is written back
    // down while the schema stays as it was.
    storage.config().set_config_value("DB_VERSION", "9");
    EXPECT_NO_THROW(storage.check_version());
    EXPECT_EQ(config_value(storage, "DB_VERSION"), "8");
    EXPECT_EQ(config_value(storage, "last_connection_tasks"), std::nullopt);
    EXPECT_EQ(schema_names(storage, "index").count("idx_tasks"), 0u);
    EXPECT_EQ(schema_names(storage, "table").count("change_journal"), 0u);
}

}  // namespace
}  // namespace larkbox::storage
