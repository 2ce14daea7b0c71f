/*
 * Runs the export command on small databases filled directly through the storage classes, with no
 * service involved. Each test prepares the database, starts the binary through the fixture's
 * helper, and checks the exit status, the log on standard error and the files in the output
 * folder. The storage objects are local to the functions or statements that use them, so they are
 * destroyed before the binary opens the same database. After each test the fixture also checks the
 * exported files as XML.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/config_storage.h"
#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "support/enex_xml.h"
#include "support/note_samples.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::storage {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// `larkbox export` through the binary on a database made with the stores.
class ExportCommand : public ::testing::Test {
protected:
    // path_ is built from dir_, which is declared before it. The version is stored by hand so that
    // the binary takes the database as current and does not start an upgrade or ask for a resync.
    ExportCommand() : path_(dir_ / "larkbox.db") {
        initialize_db(path_);
        SqliteStorage storage(path_);
        storage.config().set_config_value("DB_VERSION", "8");
    }

    // Two active notes in different notebooks and one inactive note in Work. Ideas belongs to the
    // stack "Office", which becomes a folder in the export.
    void fill() {
        SqliteStorage storage(path_);
        storage.notebooks().add_notebooks({test::sample_notebook("nb-w", "Work"), test::sample_notebook("nb-i", "Ideas", "Office")});
        const NoteStorage notes = storage.notes();
        notes.add_note(test::sample_note("n1", "Plan", "nb-w"));
        notes.add_note(test::sample_note("n2", "Spark", "nb-i"));
        notes.add_note(test::sample_note("n3", "Old", "nb-w", false));
    }

    // Runs after every test, including those that expect a failure, so whatever a stopped export
    // leaves behind is checked as well.
    void TearDown() override { test::expect_enex_files_parse(out_); }

    // Adds the subcommand in front and the database at the end, so tests pass only the output
    // folder and the options they are about.
    test::ProcessResult larkbox(std::vector<std::string> args) {
        args.insert(args.begin(), "export");
        args.push_back("-d");
        args.push_back(path_.string());
        return test::run_larkbox(args);
    }

    test::TempDir dir_;
    fs::path path_;
    fs::path out_ = dir_ / "out";
};

// -n and --notebook are two spellings of one filter and add up, hence notebook_filters=2. The
// three files are Work.enex with n1, Office/Ideas.enex with n2 and Trash.enex with n3: a trashed
// note goes to the trash file and not to that of its notebook.
TEST_F(ExportCommand, WritesTheLayoutAndSummary) {
    fill();
    const auto r = larkbox({out_.string(), "--include-trash", "-n", "Work", "--notebook", "Ideas"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "Export request: database=" + path_.string() + ", output_path=" + out_.string() +
                               ", single_notes=False, include_trash=True, no_export_date=False, add_guid=False, "
                               "add_metadata=False, overwrite=False, only_modified=False, "
                               "separate_attachments=False, export_md=False, export_html=False, "
                               "notebook_filters=2, tag_filters=0"))
        << r.err;
    EXPECT_TRUE(has(r.err, "All notes have been exported!")) << r.err;
    EXPECT_TRUE(has(r.err, "ENEX export summary: files_written=3, notes_exported=3, files_skipped_unchanged=0, "
                           "empty_batches_skipped=0"))
        << r.err;
    EXPECT_TRUE(fs::exists(out_ / "Work.enex"));
    EXPECT_TRUE(fs::exists(out_ / "Office" / "Ideas.enex"));
    EXPECT_TRUE(fs::exists(out_ / "Trash.enex"));
    const std::string work = test::read_file(out_ / "Work.enex");
    EXPECT_TRUE(work.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << work;
    EXPECT_TRUE(has(work, "<en-export export-date=\"")) << work;
}

// A filter without a match is a success, but the log must not claim that all notes were exported.
TEST_F(ExportCommand, FilterThatSelectsNothingCompletes) {
    fill();
    const auto r = larkbox({out_.string(), "--tag", "none"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "Export completed.")) << r.err;
    EXPECT_FALSE(has(r.err, "All notes have been exported!")) << r.err;
}

TEST_F(ExportCommand, EmptyDatabaseEndsWithStatusOne) {
    // The note is only queued for download, and a database with nothing but queued notes still
    // counts as empty.
    SqliteStorage(path_).notes().add_notes_for_sync({test::sample_note("n1", "Waiting", "nb-w")});
    const auto r = larkbox({out_.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "Database is empty, nothing to export. Execute sync command to populate database first!"))
        << r.err;
}

TEST_F(ExportCommand, LinkInsideTheExportFolderEndsWithItsName) {
    fill();
    fs::create_directories(out_);
    fs::create_directories(dir_ / "elsewhere");
    // The link sits exactly where the folder of the stack "Office" would go, so exporting n2 has
    // to pass through it. The empty target at the end shows that nothing was written through the
    // link.
    fs::create_directory_symlink(dir_ / "elsewhere", out_ / "Office");
    const auto r = larkbox({out_.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "CRITICAL | Export stopped at " + (out_ / "Office").string() + ": it is a link")) << r.err;
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

}  // namespace
}  // namespace larkbox::storage
