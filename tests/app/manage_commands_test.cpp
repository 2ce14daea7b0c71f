/*
 * Runs the manage commands, check and list, on databases prepared through the storage classes, and
 * judges them by exit status and log text. The fixture builds one small healthy database, and each
 * test then damages, extends or ages it before starting the binary. Several tests run the binary
 * more than once on the same file, and the later runs depend on what the earlier ones stored, so
 * their order matters.
 */
#include <gtest/gtest.h>

#include "storage/config_storage.h"
#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "support/note_samples.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::storage {
namespace {

using evernote::edam::Notebook;

// The setters also mark the fields as present, which a plain assignment to an optional Thrift
// field would not do.
Notebook notebook(const std::string& guid, const std::string& name) {
    Notebook result;
    result.__set_guid(guid);
    result.__set_name(name);
    return result;
}

// A current database with two notebooks, three active notes and one in the
// trash, made through the stores as the program itself would.
class ManageCommands : public ::testing::Test {
protected:
    // The notebooks and the first two notes are added out of alphabetical order on purpose for the
    // listing test: "work" before "Home", and "b" before "B". Version 8 keeps the binary from
    // upgrading the file.
    ManageCommands() : path_(dir_ / "larkbox.db") {
        initialize_db(path_);
        SqliteStorage storage(path_);
        storage.config().set_config_value("DB_VERSION", "8");
        storage.config().set_config_value("USN", "10");
        storage.notebooks().add_notebooks({notebook("nb-w", "work"), notebook("nb-h", "Home")});
        const NoteStorage notes = storage.notes();
        notes.add_note(test::sample_note("n1", "b", "nb-h"));
        notes.add_note(test::sample_note("n2", "B", "nb-h"));
        notes.add_note(test::sample_note("n3", "Plan", "nb-w"));
        notes.add_note(test::sample_note("n4", "Old", "nb-w", false));
    }

    // Replaces the stored note by the two bytes 01 02, which cannot be read back as a note. The
    // row keeps its other columns, so the check can still name the note by title and guid.
    void corrupt(const std::string& guid) {
        SqliteStorage storage(path_);
        Statement(storage.db(), "UPDATE notes SET raw_note = x'0102' WHERE guid = ?").bind(1, guid).run();
    }

    // The database option goes last, so tests pass the whole command, starting with "manage".
    test::ProcessResult larkbox(std::vector<std::string> args) {
        args.push_back("-d");
        args.push_back(path_.string());
        return test::run_larkbox(args);
    }

    test::TempDir dir_;
    std::filesystem::path path_;
};

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Three runs on one database. The first counts n1, n2 and n3 as notes and n4 as trash, reads all
// 4, and ends with status 1 because n3 is corrupt. The second marks n3 for download and succeeds,
// since the damage is now dealt with. The third shows that the mark was stored: n3 has left the
// count, so 2 notes remain and none is reported.
TEST_F(ManageCommands, CheckCountsCorruptNotesAndMarksThemOnRequest) {
    corrupt("n3");
    auto first = larkbox({"manage", "check"});
    EXPECT_EQ(first.exit_code, 1) << first.err;
    EXPECT_TRUE(has(first.err, "INFO | Notes: 3")) << first.err;
    EXPECT_TRUE(has(first.err, "INFO | Trashed notes: 1"));
    EXPECT_TRUE(has(first.err, "WARNING | Note 'Plan' [n3] is corrupt"));
    EXPECT_TRUE(has(first.err, "INFO | Checked notes: 4"));
    EXPECT_TRUE(has(first.err, "INFO | All notes have been checked!"));
    EXPECT_TRUE(has(first.err, "CRITICAL | 1 corrupt note(s) found. Run 'larkbox manage check --mark-corrupted'"))
        << first.err;

    auto marking = larkbox({"manage", "check", "--mark-corrupted"});
    EXPECT_EQ(marking.exit_code, 0) << marking.err;
    EXPECT_TRUE(has(marking.err, "Marking 'Plan' [n3] note for re-download"));
    auto after = larkbox({"manage", "check"});
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_TRUE(has(after.err, "INFO | Notes: 2")) << after.err;
    EXPECT_FALSE(has(after.err, "is corrupt"));
}

// Notes without a listed notebook earn a warning and not a failure. The run before they are added
// shows that the warning does not appear on a healthy database.
TEST_F(ManageCommands, CheckCountsNotesOfNotebooksTheServiceNeverListed) {
    auto clean = larkbox({"manage", "check"});
    EXPECT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_FALSE(has(clean.err, "does not list")) << clean.err;
    {
        // n5 and n6 are active and lie in two different unlisted notebooks, so the warning counts
        // 2 notes. n7 has no listed notebook either, but it is in the trash and is left out of the
        // count. The inner scope closes the storage before the binary runs.
        SqliteStorage storage(path_);
        storage.notes().add_note(test::sample_note("n5", "Lost", "nb-gone"));
        storage.notes().add_note(test::sample_note("n6", "Stray", "nb-other"));
        storage.notes().add_note(test::sample_note("n7", "Binned", "nb-gone", false));
    }
    auto result = larkbox({"manage", "check"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(has(result.err, "WARNING | 2 note(s) belong to a notebook that the service does not list; export "
                                "writes them under the notebook 'Unknown notebook'."))
        << result.err;
}

// The expected order is not the order of insertion: Home comes before work, and 'B' before 'b'.
// The trash has its own section at the end, so 'Old' is not listed under its notebook.
TEST_F(ManageCommands, ListAllShowsNotebooksNotesAndTrashInOrder) {
    auto result = larkbox({"manage", "list", "--all"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> expected{"Listing notebooks in database...",
                                            "---",
                                            "Home",
                                            "- 'B'",
                                            "- 'b'",
                                            "work",
                                            "- 'Plan'",
                                            "---",
                                            "Trash",
                                            "- 'Old'"};
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = result.err.find("INFO | " + line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << result.err;
        // The next search starts just past this match, which enforces the order and makes the
        // second "---" a different line from the first.
        at = found + 1;
    }
}

TEST_F(ManageCommands, ListWithoutOptionsShowsOnlyNotebooks) {
    auto result = larkbox({"manage", "list"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(has(result.err, "INFO | Home\n"));
    EXPECT_FALSE(has(result.err, "- 'B'"));
    EXPECT_FALSE(has(result.err, "Trash"));
}

TEST_F(ManageCommands, VersionFiveDatabaseIsUpgradedInPlace) {
    {
        // Imitates an older database by lowering the stored version and dropping two tables, which
        // the upgrade then has to cope with.
        SqliteStorage storage(path_);
        storage.config().set_config_value("DB_VERSION", "5");
        storage.db()->execute_script("DROP TABLE tasks; DROP TABLE reminders;");
    }
    auto result = larkbox({"manage", "check"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(has(result.err, "Upgrading database version from 5 to 8..."));
    EXPECT_TRUE(has(result.err, "Notes: 3"));
    // Read back from the file, because the log line alone would not prove that the new version was
    // stored.
    EXPECT_EQ(SqliteStorage(path_).config().get_config_value("DB_VERSION"), "8");
}

// Without a version row the database cannot be upgraded, so the first command stops and asks for a
// full resync. The second run no longer repeats that demand: it finds a usable but empty database,
// with the old notes gone. The two runs therefore cannot be swapped.
TEST_F(ManageCommands, DatabaseWithoutVersionNeedsFullResync) {
    SqliteStorage(path_).db()->execute_script("DELETE FROM config WHERE name = 'DB_VERSION'");
    auto result = larkbox({"manage", "list"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(has(result.err, "CRITICAL | The database version has been updated. Full resync is required."))
        << result.err;
    auto again = larkbox({"manage", "check"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_TRUE(has(again.err, "Database is empty, nothing to check. Execute sync command to populate database first!"))
        << again.err;
}

TEST(ManageCommandsWithoutDatabase, MissingFileIsNamedAndNotCreated) {
    test::TempDir dir;
    const auto path = dir / "absent.db";
    for (const char* command : {"check", "list"}) {
        auto result = test::run_larkbox({"manage", command, "-d", path.string()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(has(result.err, "Database file " + path.string() + " does not exist. Initialize database first!"))
            << result.err;
    }
    // SQLite creates a missing file when it is opened in the default way, so a command that
    // skipped its own existence check would leave an empty database here.
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace larkbox::storage
