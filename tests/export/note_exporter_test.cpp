/*
 * Runs the note exporter against a real database in a temporary folder and checks the files,
 * folders, counts and log lines it leaves behind. A test fills the storage through the fixture's
 * helpers, calls run() with an options callback, then compares the returned counts and the tree on
 * disk with what it expects. Every run() builds a new exporter, so what one run knows of an
 * earlier one comes from the database and from the files and state records in the export folder.
 * Tests therefore remove that folder between runs when they want a clean start, and keep it when
 * they test numbering, overwriting or only-modified runs. Log lines pile up over all runs of one
 * test.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/case_fold.h"
#include "common/progress.h"
#include "export/attachment_exporter.h"
#include "export/enex/enml_repair.h"
#include "export/enex/note_index.h"
#include "export/enex/note_formatter.h"
#include "export/note_exporter.h"
#include "export/pages/note_content_exporter.h"
#include "export/tree/export_tree.h"
#include "export/tree/staged_file.h"
#include "markup/markdown_flavor.h"
#include "storage/change_journal.h"
#include "storage/corrupt_record.h"
#include "storage/db_schema.h"
#include "storage/note_blob.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/reminders_storage.h"
#include "storage/sqlite_db.h"
#include "storage/storage_errors.h"
#include "storage/tasks_storage.h"
#include "support/enex_xml.h"
#include "support/note_samples.h"
#include "support/log_capture.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;
using evernote::edam::Note;
using evernote::edam::Resource;

// The field order matters: tests write expected values by position, so Counts{4, 3, 1, 2} means
// four notes exported, three files written, one file unchanged and two empty batches. The
// defaulted comparison covers every field, so a new field takes part in each check.
struct Counts {
    std::int64_t notes = 0;
    std::int64_t files = 0;
    std::int64_t unchanged = 0;
    std::int64_t empty = 0;
    bool operator==(const Counts&) const = default;
};

// Googletest prints mismatches with this. The test that forks a child also sends this exact text
// through a pipe and compares it with a literal, so changing the wording breaks that test.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << "notes=" << c.notes << " files=" << c.files << " unchanged=" << c.unchanged << " empty=" << c.empty;
}

// Gives every test a fresh database and an export folder side by side in one temporary folder. The
// Markdown and HTML trees land beside the export folder as out_md and out_html, so removing out_
// alone does not clear them.
class NoteExporterTest : public ::testing::Test {
protected:
    // The schema has to exist before the storage opens the file, which is why storage_ is an
    // optional filled here and not in the member initialisers.
    NoteExporterTest() {
        storage::initialize_db(dir_ / "test.db");
        storage_.emplace(dir_ / "test.db");
    }

    // Whatever a test did, every file the exporter wrote must parse.
    void TearDown() override { test::expect_enex_files_parse(out_); }

    // Calling this again with a known guid renames the notebook or moves it to another stack,
    // which the only-modified tests rely on.
    void notebook(const std::string& guid, const std::string& name, const std::string& stack = "") {
        storage_->notebooks().add_notebooks({test::sample_notebook(guid, name, stack)});
    }

    // Stores the note at once and returns a copy. A test that sets more fields on the copy, such
    // as resources or a later update time, must call add_note again for the database to see them.
    // A known guid replaces the stored note, which is how tests rename and move notes. The guid is
    // put into the content so that each note's body differs, while the times are the same for all.
    Note note(const std::string& guid, const std::string& title, const std::string& notebook_guid, bool active = true,
              const std::vector<std::string>& tags = {}) {
        Note n;
        n.__set_guid(guid);
        n.__set_title(title);
        n.__set_notebookGuid(notebook_guid);
        n.__set_active(active);
        n.__set_created(1000);
        n.__set_updated(2000);
        n.__set_content("<en-note>" + guid + "</en-note>");
        // Thrift setters mark a field as present, so a note without tags is stored with no tag
        // list at all instead of an empty one.
        if (!tags.empty()) n.__set_tagNames(tags);
        storage_->notes().add_note(n);
        return n;
    }

    // Reads the stored note back, so that a test can edit what is in the database now and not an
    // older copy. EXPECT is used because ASSERT returns without a value, which a function
    // returning a Note cannot do; a missing row therefore records a failure and yields an empty
    // Note.
    Note note_row(const std::string& guid) const {
        const auto row = storage_->notes().find_note_row(guid);
        EXPECT_TRUE(row);
        return row ? storage_->notes().decode_note_row(*row).value_or(Note{}) : Note{};
    }

    // Performs one complete export with the options the callback picks and returns what that run
    // counted. The exporter lives only for this call, so the counts of two runs never add up.
    Counts run(const std::function<void(NoteExporterOptions&)>& choose = [](NoteExporterOptions&) {}) {
        NoteExporterOptions options;
        choose(options);
        // Set after the callback, so no test can redirect the run by accident; a test that wants
        // another folder changes out_ instead. Leaving out the export date lets files of different
        // runs be compared byte for byte.
        options.target_dir = out_;
        options.no_export_date = true;
        NoteExporter exporter(*storage_, options);
        exporter.export_notebooks();
        // The braces fill Counts in its declared order, so these four must stay in step with the
        // struct.
        return {exporter.exported_notes_count, exporter.exported_files_count, exporter.skipped_unchanged_files_count,
                exporter.skipped_empty_batches_count};
    }

    // Every file and folder in the temporary folder but the database, relative to it.
    std::set<std::string> entries() const {
        // Folders get a trailing slash, so a folder "Work/" and a file "Work" can be told apart.
        // Because paths start at the temporary folder and not at out_, anything written beside the
        // export folder shows up too.
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
            if (entry.path().filename() != "test.db")
                found.insert(fs::relative(entry.path(), dir_.path()).string() + (entry.is_directory() ? "/" : ""));
        return found;
    }

    // A layout of notebooks in and out of stacks, a trash, an empty notebook.
    void layout_fixture() {
        // Work holds two live notes and a deleted one, Ideas holds one and Empty none. A default
        // notebook run thus gives 3 notes in 2 files; with the trash it gives 4 notes in 3 files.
        // Many expected counts below follow from these numbers.
        notebook("nb-work", "Work");
        notebook("nb-ideas", "Ideas", "Office");
        notebook("nb-empty", "Empty", "Office");
        note("n1", "Plan", "nb-work");
        note("n2", "Agenda", "nb-work");
        note("n3", "Spark", "nb-ideas");
        note("n4", "Old", "nb-work", false);
    }

    // Declared first because out_ is built from it and the database lies in it; members are
    // destroyed in reverse order, so the storage closes before this folder object goes away.
    test::TempDir dir_;
    // Tests may point this elsewhere; run() and the parse check in TearDown use whatever it holds
    // at that moment.
    fs::path out_ = dir_ / "out";
    std::optional<storage::SqliteStorage> storage_;
    // Keeps the lines of every run in the test, so a count of 1 after several runs means the line
    // was logged once overall.
    test::LogCapture log_;
};

// The same data is exported in both layouts: one file per notebook, then one folder per notebook
// with one file per note. Stacks become the folder above in either case.
TEST_F(NoteExporterTest, NotebookAndSingleNoteLayouts) {
    layout_fixture();
    // Work gives 2 notes, Ideas 1 and the trash 1, which makes 4 notes in 3 files. The notebook
    // without notes makes no file, no folder and no empty-batch count; it only leaves a debug
    // line.
    EXPECT_EQ(run([](NoteExporterOptions& o) { o.export_trash = true; }), (Counts{4, 3, 0, 0}));
    EXPECT_EQ(entries(), (std::set<std::string>{"out/", "out/Work.enex", "out/Office/", "out/Office/Ideas.enex",
                                                "out/Trash.enex"}));
    EXPECT_TRUE(log_.contains("INFO", "ENEX export summary: files_written=3, notes_exported=4, "
                                      "files_skipped_unchanged=0, empty_batches_skipped=0"));
    EXPECT_TRUE(log_.contains("DEBUG", "Notebook is empty, skip"));

    // Without this the next run would find the earlier export in its folder, and the exact list of
    // entries below would include the old notebook files.
    fs::remove_all(out_);
    EXPECT_EQ(run([](NoteExporterOptions& o) {
                  o.single_notes = true;
                  o.export_trash = true;
              }),
              (Counts{4, 4, 0, 0}));
    EXPECT_EQ(entries(), (std::set<std::string>{"out/", "out/Work/", "out/Work/Plan.enex", "out/Work/Agenda.enex",
                                                "out/Office/", "out/Office/Ideas/", "out/Office/Ideas/Spark.enex",
                                                "out/Trash/", "out/Trash/Old.enex"}));
}

// Rebuilds the expected file from its parts and compares every byte, so any change in the head,
// root tag, note text, order or tail is caught.
TEST_F(NoteExporterTest, NotebookFileIsHeadNotesInTitleOrderAndTail) {
    layout_fixture();
    run();
    const NoteFormatter formatter;
    std::vector<Note> stored;
    // The notes were added as Plan, then Agenda, and come back in title order as Agenda, then
    // Plan. The notebook file must keep that order.
    for (Note& n : storage_->notes().iter_notes("nb-work")) stored.push_back(n);
    std::string expected(ENEX_HEAD);
    // No date is passed because run() switches the export date off; with one, the root tag would
    // not match.
    expected += enex_root_tag(std::nullopt);
    expected += formatter.format_note(stored.at(0), "Work") + formatter.format_note(stored.at(1), "Work");
    expected += ENEX_TAIL;
    EXPECT_EQ(stored.at(0).title, "Agenda");
    EXPECT_EQ(test::read_file(out_ / "Work.enex"), expected);
}

TEST_F(NoteExporterTest, EmptyDatabaseAndTrashOnly) {
    // A database with no notes at all is an error, and it is raised before the export folder is
    // created.
    EXPECT_THROW(run(), DatabaseEmptyError);
    EXPECT_FALSE(fs::exists(out_));

    notebook("nb-work", "Work");
    note("n1", "Old", "nb-work", false);
    // A deleted note is enough to make the database count as filled. Since the trash was not asked
    // for, the run succeeds with zero in every count and still logs its summary.
    EXPECT_EQ(run(), (Counts{}));
    EXPECT_TRUE(log_.contains("INFO", "ENEX export summary: files_written=0, notes_exported=0, "
                                      "files_skipped_unchanged=0, empty_batches_skipped=0"));
}

TEST_F(NoteExporterTest, FiltersOnNotebooksAndTags) {
    layout_fixture();
    // Work's 2 notes and the single trash note make 3 notes in 2 files. A name that matches no
    // notebook is logged as a warning and does not stop the run.
    EXPECT_EQ(run([](NoteExporterOptions& o) {
                  o.export_trash = true;
                  o.filter_notebooks = {"Work", "Nope"};
              }),
              (Counts{3, 2, 0, 0}));
    EXPECT_TRUE(log_.contains("WARNING", "Notebook 'Nope' not found in database."));
    EXPECT_TRUE(fs::exists(out_ / "Trash.enex"));  // the trash ignores the notebook filter
    EXPECT_FALSE(fs::exists(out_ / "Office"));

    fs::remove_all(out_);
    note("n5", "Tagged", "nb-work", true, {"x", "keep"});
    // Only the new note carries the tag, so Work's file holds 1 note. Ideas has a note but loses
    // it to the filter, which is the 1 empty batch; the notebook Empty has nothing to filter and
    // is not counted.
    EXPECT_EQ(run([](NoteExporterOptions& o) { o.filter_tags = {"keep"}; }), (Counts{1, 1, 0, 1}));
    EXPECT_TRUE(fs::is_directory(out_ / "Office"));  // the stack folder of the empty batch
    EXPECT_FALSE(fs::exists(out_ / "Office" / "Ideas.enex"));
    EXPECT_NE(test::read_file(out_ / "Work.enex").find("<title>Tagged</title>"), std::string::npos);
    EXPECT_EQ(test::read_file(out_ / "Work.enex").find("<title>Plan</title>"), std::string::npos);

    fs::remove_all(out_);
    // In single-note mode there is no notebook batch to come out empty, so the last count is 0 and
    // no folder appears for Ideas.
    EXPECT_EQ(run([](NoteExporterOptions& o) {
                  o.single_notes = true;
                  o.filter_tags = {"keep"};
              }),
              (Counts{1, 1, 0, 0}));
    EXPECT_FALSE(fs::exists(out_ / "Office" / "Ideas"));
}

// The positions a progress bar drew, in order ("  [###   ]  4/10" each).
std::vector<std::pair<std::int64_t, std::int64_t>> drawn_positions(const std::string& output) {
    std::vector<std::pair<std::int64_t, std::int64_t>> positions;
    // The closing bracket of the bar must stand before the numbers, so other text of the form 3/4
    // is not taken for a position. From "]  4/10" it yields the pair 4 and 10.
    const std::regex line(R"(\]\s+(\d+)/(\d+))");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        positions.emplace_back(std::stoll((*it)[1]), std::stoll((*it)[2]));
    return positions;
}

// Captures what the bar draws in each mode and checks that it counts notes, not files or formats,
// and ends full.
TEST_F(NoteExporterTest, ProgressCountsNotesInEveryModeAndFormat) {
    layout_fixture();  // Work: 2 notes, Ideas: 1, Empty: none, trash: 1
    note("n5", "Tagged", "nb-work", true, {"keep"});
    struct Case {
        const char* name;
        std::function<void(NoteExporterOptions&)> choose;
        std::int64_t total;
    };
    // With the tagged note Work holds 3 live notes and Ideas 1, so the whole export has 4 steps, 5
    // with the trash and 3 for Work alone. Exporting several formats at once does not multiply the
    // steps.
    const Case cases[] = {
        {"notebooks", [](NoteExporterOptions&) {}, 4},
        {"single notes with the trash",
         [](NoteExporterOptions& o) {
             o.single_notes = true;
             o.export_trash = true;
         },
         5},
        {"every format, only-modified",
         [](NoteExporterOptions& o) {
             o.export_md = true;
             o.export_html = true;
             o.separate_attachments = true;
             o.only_modified = true;
         },
         4},
        {"one notebook", [](NoteExporterOptions& o) { o.filter_notebooks = {"Work"}; }, 3},
        // Notes the filter leaves out are steps too: the bar still ends full.
        {"tag filter", [](NoteExporterOptions& o) { o.filter_tags = {"keep"}; }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_shared<std::ostringstream>();
        // The provider is a process-wide setting, so the previous one is kept and put back after
        // the run. The shared pointer keeps the stream alive for whoever drew on it.
        const ProgressOutputProvider previous = set_progress_output_provider([stream] { return stream; });
        run(c.choose);
        set_progress_output_provider(previous);
        const auto positions = drawn_positions(stream->str());
        ASSERT_FALSE(positions.empty()) << stream->str();
        // The last drawn position must equal the total; a note skipped without a step would leave
        // the bar short, for example at 3/4.
        EXPECT_EQ(positions.back(), std::pair(c.total, c.total)) << stream->str();
        // One step per note: the notes of one notebook each show.
        std::set<std::int64_t> shown;
        for (const auto& [position, total] : positions) {
            EXPECT_EQ(total, c.total);
            shown.insert(position);
        }
        // This case alone demands each position from 1 to the total; the others check the constant
        // total, the rising order and the full end.
        if (c.name == std::string("notebooks")) {
            for (std::int64_t step = 1; step <= c.total; ++step) EXPECT_TRUE(shown.contains(step)) << stream->str();
        }
        // Pairs compare by position first and the total is the same throughout, so this shows that
        // the bar does not move backwards.
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << stream->str();
        fs::remove_all(out_);
        // These folders lie beside out_, so they need removing on their own before the next case.
        fs::remove_all(derive_format_dir(out_, "md"));
        fs::remove_all(derive_format_dir(out_, "html"));
    }
}

// Covers the three meanings of a name that is already taken: twins within one run, files of an
// earlier run, and files that --overwrite may replace.
TEST_F(NoteExporterTest, PlainRunsNumberOverwriteReplaces) {
    notebook("nb-work", "Work");
    note("n1", "Plan", "nb-work");
    note("n2", "Plan", "nb-work");
    const std::string warning = "this run wrote numbered copies beside them; use --overwrite to update them in place.";
    // Fills the folder "Work" with two files, which does not clash with the file Work.enex that
    // the notebook runs below write beside it.
    run([](NoteExporterOptions& o) { o.single_notes = true; });
    // Two notes of one title in one run are no earlier export.
    EXPECT_EQ(log_.count("WARNING", warning), 0);
    // The first of these runs writes Work.enex. The second finds it, leaves it alone and writes
    // "Work (1).enex".
    run();
    run();
    EXPECT_TRUE(fs::exists(out_ / "Work (1).enex"));
    // Said once, for the run that found the earlier files.
    EXPECT_EQ(log_.count("WARNING", warning), 1);
    // Known junk makes the replacement visible: after the overwrite run the text must be gone, and
    // no further numbered copy may appear.
    std::ofstream(out_ / "Work.enex") << "stale";
    run([](NoteExporterOptions& o) { o.overwrite = true; });
    EXPECT_NE(test::read_file(out_ / "Work.enex"), "stale");
    EXPECT_FALSE(fs::exists(out_ / "Work (2).enex"));
}

// Names in one folder that a file system ignoring letter case (exFAT on a
// USB stick) would take for one.
void expect_no_names_alike(const fs::path& root) {
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string folded = fold_case(entry.path().string());
        // emplace does not replace an existing entry, so on a clash the iterator still points at
        // the earlier path and the message can name both. The whole path is folded, so folders
        // that differ only in letter case are caught as well.
        const auto [it, fresh] = seen.emplace(folded, entry.path().string());
        EXPECT_TRUE(fresh) << entry.path() << " and " << it->second;
    }
}

// Every file under `root` with its bytes, by path relative to it.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // The exporter's own records are left out, so trees compare equal when their exported
        // files do, even if the records differ.
        if (entry.path().filename().string().starts_with(".export-state-")) continue;
        // A folder is entered with "/" in place of content, so an empty folder missing from one of
        // two trees makes them differ.
        files[name] = entry.is_directory() ? "/" : test::read_file(entry.path());
    }
    return files;
}

// Checks the names given to twins in four modes, that repeating a run keeps them, and that a run
// over old files ends like one into an empty folder.
TEST_F(NoteExporterTest, NamesAlikeInLetterCaseNeverShareAFileAndRepeatedRunsKeepThem) {
    notebook("nb-work", "Work");
    notebook("nb-trash-name", "Trash");
    notebook("nb-c1", "Case twin");
    notebook("nb-c2", "case twin");
    notebook("nb-c3", "CASE TWIN");
    note("n1", "Same", "nb-work");
    note("n2", "Same", "nb-work");
    note("n3", "Gone", "nb-work", false);
    note("n4", "Kept", "nb-trash-name");
    note("n5", "Same", "nb-c1");
    note("n6", "same", "nb-c1");
    note("n7", "SAME", "nb-c1");
    note("n8", "Same", "nb-c2");
    note("n9", "Same", "nb-c3");
    // Notebooks and notes take their names in name order, the first plainly;
    // the trash never shares a file or folder with the notebook "Trash".
    const std::set<std::string> single_files = {"out/",
                                                "out/.export-state-enex.json",
                                                "out/.export-state-files.json",
                                                "out/Work/",
                                                "out/Work/Same.enex",
                                                "out/Work/Same (1).enex",
                                                "out/Trash/",
                                                "out/Trash/Kept.enex",
                                                "out/Trash (1)/",
                                                "out/Trash (1)/Gone.enex",
                                                "out/CASE TWIN/",
                                                "out/CASE TWIN/Same.enex",
                                                "out/Case twin (1)/",
                                                "out/Case twin (1)/SAME.enex",
                                                "out/Case twin (1)/Same (1).enex",
                                                "out/Case twin (1)/same (2).enex",
                                                "out/case twin (2)/",
                                                "out/case twin (2)/Same.enex"};
    // Capital letters sort before small ones, so "CASE TWIN" gets the plain name, "Case twin" gets
    // (1) and "case twin" gets (2). The trash comes after the notebook called Trash and gets
    // "Trash (1)".
    const std::set<std::string> notebook_files = {"out/",
                                                  "out/.export-state-enex.json",
                                                  "out/.export-state-files.json",
                                                  "out/Work.enex",
                                                  "out/Trash.enex",
                                                  "out/Trash (1).enex",
                                                  "out/CASE TWIN.enex",
                                                  "out/Case twin (1).enex",
                                                  "out/case twin (2).enex"};
    // Only-modified runs keep beside each notebook file where its notes lie.
    std::set<std::string> indexed_notebook_files = notebook_files;
    // The index name is made from the notebook's key, not from its numbered file name: the trash
    // writes "Trash (1).enex" but has the key "Trash#2", while the case twins already differ as
    // keys.
    for (const char* key : {"CASE TWIN", "Case twin", "Trash", "Work", "case twin", "Trash#2"})
        indexed_notebook_files.insert("out/" + note_index_file_name(key));
    // The last member is what a second, identical run must count. Overwriting writes all 9 notes
    // again, into 9 single files or 6 notebook files. Only-modified runs write nothing and count
    // files as unchanged: 6 for notebooks, 9 for single notes.
    const struct {
        const char* name;
        std::function<void(NoteExporterOptions&)> options;
        std::set<std::string> files;
        Counts repeated;
    } cases[] = {
        {"single notes, overwrite",
         [](NoteExporterOptions& o) {
             o.single_notes = true;
             o.export_trash = true;
             o.overwrite = true;
         },
         single_files,
         {9, 9, 0, 0}},
        {"notebooks, overwrite",
         [](NoteExporterOptions& o) {
             o.export_trash = true;
             o.overwrite = true;
         },
         notebook_files,
         {9, 6, 0, 0}},
        {"notebooks, only modified",
         [](NoteExporterOptions& o) {
             o.export_trash = true;
             o.only_modified = true;
         },
         indexed_notebook_files,
         {0, 0, 6, 0}},
        {"single notes, only modified",
         [](NoteExporterOptions& o) {
             o.single_notes = true;
             o.export_trash = true;
             o.only_modified = true;
         },
         single_files,
         {0, 0, 9, 0}},
    };
    for (const auto& c : cases) {
        fs::remove_all(out_);
        run(c.options);
        // Taken after the first run and compared after the third, so names that drift from run to
        // run, such as twins swapping numbers, would show.
        const std::set<std::string> first = entries();
        EXPECT_EQ(first, c.files) << c.name;
        expect_no_names_alike(out_);
        // The desktop's automatic export repeats the same run again and again.
        EXPECT_EQ(run(c.options), c.repeated) << c.name;
        run(c.options);
        EXPECT_EQ(entries(), first) << c.name;
    }

    // A twin gone gives its name to the next one, as a clean export would.
    note("n7", "Zed", "nb-c1");
    for (const auto& c : cases) {
        fs::remove_all(out_);
        run(c.options);
        // Applies the case's own options first and then forces overwriting, since a run without it
        // could number copies beside the first run's files. The outcome must equal, byte for byte,
        // a single run into an empty folder.
        run([&](NoteExporterOptions& o) {
            c.options(o);
            o.overwrite = true;
        });
        const auto incremental = tree_of(out_);
        fs::remove_all(out_);
        run(c.options);
        EXPECT_EQ(incremental, tree_of(out_)) << c.name;
    }
    EXPECT_TRUE(fs::exists(out_ / "Case twin (1)" / "same (1).enex"));
}

// The Markdown and HTML trees follow the same naming rules as the ENEX files, except that plain
// runs tell notes of one title apart by guid.
TEST_F(NoteExporterTest, PagesOfNamesAlikeInLetterCaseAndOfTheTrashHaveFilesOfTheirOwn) {
    notebook("nb-trash-name", "Trash");
    notebook("nb-c1", "Case twin", "Stack");
    notebook("nb-c2", "case twin", "STACK");
    note("n1", "Kept", "nb-trash-name");
    note("n2", "Same", "nb-c1");
    note("n3", "SAME", "nb-c1");
    note("n4", "Same", "nb-c1");
    note("n5", "same", "nb-c2");
    note("n6", "Gone", "nb-c1", false);
    // Both settings are needed because they number twins differently; each pass starts from empty
    // trees so that no page of the other one satisfies a check.
    for (const bool overwrite : {false, true}) {
        fs::remove_all(out_);
        fs::remove_all(dir_ / "out_md");
        fs::remove_all(dir_ / "out_html");
        run([overwrite](NoteExporterOptions& o) {
            o.export_trash = true;
            o.export_md = true;
            o.export_html = true;
            o.overwrite = overwrite;
            o.markdown_flavor = markup::MarkdownFlavor::gfm;
        });
        for (const char* root : {"out_md", "out_html"}) {
            expect_no_names_alike(dir_ / root);
            const fs::path stack = dir_ / root / "Notebooks" / "Stack";
            // The cast to std::string compares the text; two const char pointers would compare
            // addresses.
            const char* ext = root == std::string("out_md") ? ".md" : ".html";
            // Stacks alike share a folder; notebooks alike and the trash never do.
            // A run that replaces files numbers twins; a plain run names them by guid.
            const std::string second = overwrite ? "Same (1)" : "Same_n2";
            // In name order n3 "SAME" comes first and gets the plain name, then n2 and n4, both
            // "Same". They become "Same (1)" and "Same (2)" when overwriting, and "Same_n2" and
            // "Same_n4" in a plain run.
            const std::string third = overwrite ? "Same (2)" : "Same_n4";
            for (const fs::path& page :
                 {stack / "Case twin" / (std::string("SAME") + ext), stack / "Case twin" / (second + ext),
                  stack / "Case twin" / (third + ext), stack / "case twin (1)" / (std::string("same") + ext),
                  dir_ / root / "Notebooks" / "Trash" / (std::string("Kept") + ext),
                  dir_ / root / "Notebooks" / "Trash (1)" / (std::string("Gone") + ext)})
                EXPECT_TRUE(fs::exists(page)) << page << (overwrite ? " overwrite" : " plain");
        }
    }
    // A deleted note keeps its own notebook and says it is deleted.
    const std::string gone = test::read_file(dir_ / "out_md" / "Notebooks" / "Trash (1)" / "Gone.md");
    // The three lines must stand together in this order, so the page names the notebook and stack
    // the note was deleted from, although its file lies in the trash folder.
    EXPECT_NE(gone.find("notebook: \"Case twin\"\nstack: \"Stack\"\ndeleted: true\n"), std::string::npos) << gone;
    // The kept note lies in an ordinary notebook that happens to be called Trash, so its page must
    // not carry the deleted mark.
    EXPECT_EQ(test::read_file(dir_ / "out_md" / "Notebooks" / "Trash" / "Kept.md").find("deleted"), std::string::npos);
    const std::string page = test::read_file(dir_ / "out_html" / "Notebooks" / "Trash (1)" / "Gone.html");
    EXPECT_NE(page.find("Trash / Stack / Case twin"), std::string::npos);
}

TEST_F(NoteExporterTest, PlainRunBesideEarlierPagesSaysOnceToOverwrite) {
    notebook("nb-work", "Work");
    note("n1", "Plan", "nb-work");
    note("n2", "Plan", "nb-work");
    const std::string warning = "this run wrote numbered copies beside them; use --overwrite to update them in place.";
    // Overwriting stays off, since the warning is about plain runs that have to write beside older
    // files.
    const auto options = [](NoteExporterOptions& o) {
        o.export_md = true;
        o.export_html = true;
    };
    run(options);
    EXPECT_EQ(log_.count("WARNING", warning), 0);  // two notes of one title are no earlier export
    // The ENEX folder gone, the Markdown and HTML pages of the earlier run
    // still get numbered copies beside them.
    fs::remove_all(out_);
    // Removes one page per format but leaves the page with the plain name. That one page is enough
    // to count as an earlier export, and it pushes n1 to the name with its guid, Plan_n1, in the
    // second run.
    fs::remove(dir_ / "out_md" / "Notebooks" / "Work" / "Plan_n2.md");
    fs::remove(dir_ / "out_html" / "Notebooks" / "Work" / "Plan_n2.html");
    run(options);
    EXPECT_EQ(log_.count("WARNING", warning), 1);
    // One warning covers both formats and lists their folders, joined by a comma. The ENEX folder
    // is not in the list because it was removed and had nothing to clash with.
    EXPECT_TRUE(log_.contains("WARNING", (dir_ / "out_md").string() + ", " + (dir_ / "out_html").string() + ":"));
    EXPECT_TRUE(fs::exists(dir_ / "out_md" / "Notebooks" / "Work" / "Plan_n1.md"));
}

// Uses notebook files, so the clash is between whole files in one folder and has to be found by
// looking at what is on disk, not just at the names of this run.
TEST_F(NoteExporterTest, PlainRunsNumberNamesAlikeInLetterCaseOnDiskToo) {
    notebook("nb-c1", "Case twin");
    notebook("nb-c2", "case twin");
    note("n1", "Same", "nb-c1");
    note("n2", "same", "nb-c2");
    run();
    EXPECT_TRUE(fs::exists(out_ / "Case twin.enex"));
    EXPECT_TRUE(fs::exists(out_ / "case twin (1).enex"));
    // A second run numbers beside every earlier file, whatever its letter case.
    run();
    // The first run left the plain name and number 1. In any letter case both are taken, so the
    // second run goes on with 2 and 3 instead of giving each spelling its own count.
    EXPECT_TRUE(fs::exists(out_ / "Case twin (2).enex"));
    EXPECT_TRUE(fs::exists(out_ / "case twin (3).enex"));
    expect_no_names_alike(out_);
}

TEST_F(NoteExporterTest, OnlyModifiedRewritesOnlyChangedFiles) {
    layout_fixture();
    const auto options = [](NoteExporterOptions& o) {
        o.export_trash = true;
        o.only_modified = true;
    };
    // First run into an empty folder: all 4 notes in 3 files are written, and the state file that
    // later runs compare against comes into being.
    EXPECT_EQ(run(options), (Counts{4, 3, 0, 0}));
    const std::string state = test::read_file(out_ / ".export-state-enex.json");
    // Fixes the layout of the state file, including its version and the sorted keys: a notebook in
    // a stack is recorded as stack/name, so "Office/Ideas" comes before "Trash" and "Work".
    EXPECT_TRUE(state.starts_with(
        "{\n  \"version\": 1,\n  \"single_notes\": {},\n  \"notebooks\": {\n    \"Office/Ideas\": {\n"))
        << state;
    EXPECT_NE(state.find("\"Work\""), std::string::npos);

    // The appended comment serves as a marker. It survives as long as the exporter leaves the file
    // alone and vanishes once the file is written anew, and it keeps the file valid XML.
    std::ofstream(out_ / "Work.enex", std::ios::app) << "<!-- untouched -->";
    EXPECT_EQ(run(options), (Counts{0, 0, 3, 0}));
    EXPECT_TRUE(test::read_file(out_ / "Work.enex").ends_with("<!-- untouched -->"));

    // A file written by a version that wrote ENEX differently is written once more.
    auto older = nlohmann::json::parse(test::read_file(out_ / ".export-state-enex.json"));
    // With this field gone from one entry, just Work is written again: 2 notes in 1 file, with the
    // other 2 files unchanged. The next run finds the entry complete and writes nothing.
    older["notebooks"]["Work"].erase("rendering");
    std::ofstream(out_ / ".export-state-enex.json") << older.dump();
    EXPECT_EQ(run(options), (Counts{2, 1, 2, 0}));
    EXPECT_FALSE(test::read_file(out_ / "Work.enex").ends_with("<!-- untouched -->"));
    EXPECT_EQ(run(options), (Counts{0, 0, 3, 0}));

    // note() stores the old times first; the second add_note with update time 3000 is the version
    // the run sees. One changed note rewrites its whole notebook file, so both notes of Work count
    // as exported.
    Note changed = note("n1", "Plan", "nb-work");
    changed.__set_updated(3000);
    storage_->notes().add_note(changed);
    EXPECT_EQ(run(options), (Counts{2, 1, 2, 0}));
    EXPECT_FALSE(test::read_file(out_ / "Work.enex").ends_with("<!-- untouched -->"));

    // A renamed notebook gets a file under its new name; the old one stays.
    notebook("nb-work", "Job");
    run(options);
    EXPECT_TRUE(fs::exists(out_ / "Job.enex"));
    EXPECT_TRUE(fs::exists(out_ / "Work.enex"));
    // The exporter's temporary files carry this prefix, so none may be left behind by the runs
    // above.
    for (const auto& entry : fs::directory_iterator(out_))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".larkbox-")) << entry.path();
}

// Every file and folder under `root` with its inode and size: a file
// replaced by a rename or rewritten in place shows up.
std::map<std::string, std::pair<ino_t, std::uintmax_t>> file_identities(const fs::path& root) {
    // The inode changes when a temporary file is renamed over the old one. Folders get size 0, so
    // for them the inode alone is compared.
    std::map<std::string, std::pair<ino_t, std::uintmax_t>> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        // lstat looks at the entry itself, not at what a link points to; entries that cannot be
        // read are left out of the map.
        if (::lstat(entry.path().c_str(), &info) == 0)
            found[entry.path().string()] = {info.st_ino, entry.is_regular_file() ? entry.file_size() : 0};
    }
    return found;
}

// Goes further than comparing counts: it shows that an unchanged database leads to no large write,
// not even of a temporary file that is thrown away afterwards.
TEST_F(NoteExporterTest, OnlyModifiedRunOverAnUnchangedDatabaseWritesNothing) {
    layout_fixture();
    Note big = note("n5", "Scan", "nb-work");
    Resource scan;
    scan.data.__set_body(std::string(1 << 20, 'x'));  // past the staging buffer
    // The body is set on the inner struct directly, which bypasses the resource's own setter.
    // Without this flag Thrift would treat the data as absent and leave it out when the note is
    // stored.
    scan.__isset.data = true;
    big.__set_resources({scan});
    storage_->notes().add_note(big);
    const auto options = [](NoteExporterOptions& o) {
        o.export_trash = true;
        o.only_modified = true;
    };
    EXPECT_EQ(run(options), (Counts{5, 3, 0, 0}));

    // In a child whose files may not grow past 16 KiB, so that even a
    // temporary copy of Work.enex (over 1 MiB) ends the run.
    const auto run_without_room = [&] {
        // The child gets a copy of the memory, so whatever it counts has to travel back to the
        // parent as text through this pipe.
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return std::string("pipe failed");
        // The file size limit applies to a whole process and a lowered hard limit cannot generally
        // be raised again, so it is set in a child that ends right after the run.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe_fds[0]);
            // By default this signal kills a process that writes past the limit. Ignored, the
            // write fails with an error instead, which the child can catch and report.
            std::signal(SIGXFSZ, SIG_IGN);
            std::string outcome;
            try {
                // 16 << 10 is 16384 bytes, room enough for the small state files but far below the
                // 1 MiB attachment in Work.enex.
                const rlimit size{16 << 10, 16 << 10};
                ::setrlimit(RLIMIT_FSIZE, &size);
                std::ostringstream counts;
                counts << run(options);
                outcome = counts.str();
            } catch (const std::exception& e) {
                outcome = e.what();
            }
            // The child leaves through _exit right after this, so no destructors or test teardown
            // run in it and the shared temporary folder stays for the parent.
            [[maybe_unused]] const auto written = ::write(pipe_fds[1], outcome.data(), outcome.size());
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        std::string outcome;
        char buffer[512];
        // read returns 0 once no write end of the pipe is open. The parent closed its own copy
        // just before; otherwise this loop would wait for ever after the child has ended.
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            outcome.append(buffer, static_cast<size_t>(n));
        ::close(pipe_fds[0]);
        ::waitpid(pid, nullptr, 0);
        // Either the printed counts or the text of the exception, so a run that failed on the
        // limit shows its reason in the comparison.
        return outcome;
    };
    const std::string unchanged = "notes=0 files=0 unchanged=3 empty=0";
    // Taken from the finished first export; the whole tree, state files included, must keep its
    // inodes and sizes through the limited run.
    const auto before = file_identities(out_);
    EXPECT_EQ(run_without_room(), unchanged);
    EXPECT_EQ(file_identities(out_), before);

    // State entries of an older version know no blobs: the files are
    // checked once the slow way, still without being written.
    auto older = nlohmann::json::parse(test::read_file(out_ / ".export-state-enex.json"));
    for (auto& [key, entry] : older["notebooks"].items()) entry.erase("source");
    std::ofstream(out_ / ".export-state-enex.json") << older.dump(2);
    // The counts show no file written, but the state file may be, so the check after this looks at
    // Work.enex alone and not at the whole tree.
    EXPECT_EQ(run(options), (Counts{0, 0, 3, 0}));
    const std::string work = (out_ / "Work.enex").string();
    EXPECT_EQ(file_identities(out_).at(work), before.at(work));
    // By now the slow check has filled the entries again, so a run under the limit passes once
    // more.
    EXPECT_EQ(run_without_room(), unchanged);

    // A blob that changed where the file does not show it (the content, with
    // the same update time) keeps the file as it was.
    Note edited = note("n2", "Agenda", "nb-work");
    // note() has already stored this guid with the usual update time of 2000, and the edit keeps
    // it, so the time gives no hint of a change.
    edited.__set_content("<en-note>edited</en-note>");
    storage_->notes().add_note(edited);
    const auto kept = file_identities(out_);
    EXPECT_EQ(run(options), (Counts{0, 0, 3, 0}));
    EXPECT_EQ(file_identities(out_).at(work), kept.at(work));
    EXPECT_EQ(run_without_room(), unchanged);

    // A different tag filter makes a different file.
    EXPECT_EQ(run([](NoteExporterOptions& o) {
                  // Work and Ideas both have notes and lose them all to the filter, which makes 2
                  // empty batches. The trash is not exported here, and the notebook Empty has
                  // nothing to lose.
                  o.only_modified = true;
                  o.filter_tags = {"none"};
              }),
              (Counts{0, 0, 0, 2}));
}

// Single notes whose blobs are unchanged keep their files; one whose file
// went missing, or whose folder moved with its notebook's stack, is written.
TEST_F(NoteExporterTest, OnlyModifiedSingleNotesKeepUnchangedFilesAndRestoreMissingOnes) {
    // In single-note mode the counts are per note file, so the fixture gives 4 where notebook mode
    // gives 3.
    layout_fixture();
    const auto options = [](NoteExporterOptions& o) {
        o.single_notes = true;
        o.export_trash = true;
        o.only_modified = true;
    };
    EXPECT_EQ(run(options), (Counts{4, 4, 0, 0}));
    const auto before = file_identities(out_);
    EXPECT_EQ(run(options), (Counts{0, 0, 4, 0}));
    EXPECT_EQ(file_identities(out_), before);

    // The note itself has not changed, so a check of the database alone would skip it; the missing
    // file must bring it back while the other 3 stay.
    fs::remove(out_ / "Work" / "Plan.enex");
    EXPECT_EQ(run(options), (Counts{1, 1, 3, 0}));
    EXPECT_EQ(test::parse_enex_file(out_ / "Work" / "Plan.enex").notes.at(0).title, "Plan");

    // Changes the notebook's stack and no note. Spark's path moves from Office to Studio, so it is
    // written there and the old file is removed, and the next run finds nothing to do.
    notebook("nb-ideas", "Ideas", "Studio");
    EXPECT_EQ(run(options), (Counts{1, 1, 3, 0}));
    EXPECT_TRUE(fs::exists(out_ / "Studio" / "Ideas" / "Spark.enex"));
    EXPECT_FALSE(fs::exists(out_ / "Office" / "Ideas" / "Spark.enex"));
    EXPECT_EQ(run(options), (Counts{0, 0, 4, 0}));
}

// Follows one note through a rename and a move. In each step the new file must appear and the old
// one must go, or the export would hold the note twice.
TEST_F(NoteExporterTest, OnlyModifiedSingleNotesFollowRenamesAndMoves) {
    notebook("nb-work", "Work");
    notebook("nb-home", "Home", "Life");
    note("n1", "Trip", "nb-work");
    const auto options = [](NoteExporterOptions& o) {
        o.single_notes = true;
        o.only_modified = true;
    };
    run(options);
    ASSERT_TRUE(fs::exists(out_ / "Work" / "Trip.enex"));

    // The same guid with a new title: the note is recognised by guid, so the file Trip.enex is
    // replaced by Journey.enex instead of being left beside it.
    note("n1", "Journey", "nb-work");
    EXPECT_EQ(run(options), (Counts{1, 1, 0, 0}));
    EXPECT_TRUE(fs::exists(out_ / "Work" / "Journey.enex"));
    EXPECT_FALSE(fs::exists(out_ / "Work" / "Trip.enex"));

    // Now the notebook changes and the title stays, which moves the file into the folder of the
    // stack and notebook, Life/Home.
    note("n1", "Journey", "nb-home");
    run(options);
    EXPECT_TRUE(fs::exists(out_ / "Life" / "Home" / "Journey.enex"));
    EXPECT_FALSE(fs::exists(out_ / "Work" / "Journey.enex"));

    // Another note of the same title comes after it and gets a number.
    note("n2-abcdefgh-tail", "Journey", "nb-home");
    run(options);
    EXPECT_TRUE(fs::exists(out_ / "Life" / "Home" / "Journey.enex"));
    EXPECT_TRUE(fs::exists(out_ / "Life" / "Home" / "Journey (1).enex"));
    // A further run keeps both names, so the plain and the numbered file do not trade places or
    // get written again.
    EXPECT_EQ(run(options), (Counts{0, 0, 2, 0}));
}

// Another program writes the backup with plain SQL. The journal its triggers
// keep sends the run to the changed note alone; after a program dropped a
// trigger (its change went unrecorded) every blob is read again, and once
// the journal is made anew with a new identity, once more.
TEST_F(NoteExporterTest, OnlyModifiedRewritesNotesChangedByAnotherProgram) {
    // Spark is edited in every case and is alone in its notebook, so the expected run writes 1
    // note in 1 file. The rest stay: 2 files in notebook mode, 3 in single-note mode.
    layout_fixture();
    const struct {
        const char* name;
        bool single_notes;
        const char* before_change;
        Counts counts;
    } cases[] = {
        {"notebooks", false, "", {1, 1, 2, 0}},
        {"single", true, "", {1, 1, 3, 0}},
        {"notebooks, trigger dropped", false, "DROP TRIGGER IF EXISTS change_journal_notes_update", {1, 1, 2, 0}},
        {"single, trigger dropped", true, "DROP TRIGGER IF EXISTS change_journal_notes_update", {1, 1, 3, 0}},
    };
    int edit = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto options = [&c](NoteExporterOptions& o) {
            o.single_notes = c.single_notes;
            o.export_trash = true;
            o.only_modified = true;
        };
        // Each case has its own folder and so its own state records; what an earlier case exported
        // cannot influence it.
        out_ = dir_ / c.name;
        run(options);
        // Before the edit the folder must be settled, so that the write counted later can come
        // from nothing but the edit.
        EXPECT_EQ(run(options).unchanged, c.single_notes ? 4 : 3);

        // The script is empty in the first two cases. IF EXISTS lets the later ones run whether or
        // not the trigger is there at that point.
        storage_->db()->execute_script(c.before_change);
        Note spark = note_row("n3");
        // The growing number makes the text different in each case, so finding it in the file
        // proves that this edit was exported and not an earlier one.
        const std::string text = "edited by another program " + std::to_string(++edit);
        spark.__set_content("<en-note>" + text + "</en-note>");
        spark.__set_updated(spark.updated + 1);
        // Goes straight to the table instead of through the note storage, as a foreign program
        // would. The encoded blob replaces the old one whole.
        storage::Statement(storage_->db(), "UPDATE notes SET raw_note = ? WHERE guid = 'n3'")
            .bind_blob(1, storage::as_bytes(storage::encode_note_blob(spark)))
            .run();

        EXPECT_EQ(run(options), c.counts);
        const fs::path file =
            c.single_notes ? out_ / "Office" / "Ideas" / "Spark.enex" : out_ / "Office" / "Ideas.enex";
        EXPECT_NE(test::read_file(file).find(text), std::string::npos);
        EXPECT_EQ(run(options).unchanged, c.single_notes ? 4 : 3);
    }
    // The first folder has not seen the later edits.
    storage::install_change_journal(storage_->db());
    // Back in the folder of the first case, whose records predate the edits made by the others.
    // Every blob is read again, yet only Ideas differs, so 1 file is written and 2 stay; the run
    // after that finds all 3 unchanged.
    out_ = dir_ / cases[0].name;
    const auto notebooks = [](NoteExporterOptions& o) {
        o.export_trash = true;
        o.only_modified = true;
    };
    EXPECT_EQ(run(notebooks), (Counts{1, 1, 2, 0}));
    EXPECT_EQ(run(notebooks), (Counts{0, 0, 3, 0}));
}

// Two notebooks of one name: the second's file has a key of its own until
// the first goes; then it takes the first's file, whose entry the journal
// vouches for only for the first notebook.
TEST_F(NoteExporterTest, OnlyModifiedNeverKeepsAFileMadeFromAnotherNotebook) {
    // Both notebooks want the file Work.enex. The first by guid, nb-a, gets it, and nb-b gets a
    // numbered one.
    notebook("nb-a", "Work");
    notebook("nb-b", "Work");
    note("n1", "From A", "nb-a");
    note("n2", "From B", "nb-b");
    const auto options = [](NoteExporterOptions& o) { o.only_modified = true; };
    EXPECT_EQ(run(options), (Counts{2, 2, 0, 0}));
    const auto titles = [&](const fs::path& file) {
        std::vector<std::string> found;
        for (const auto& n : test::parse_enex_file(file).notes) found.push_back(n.title);
        return found;
    };
    ASSERT_EQ(titles(out_ / "Work.enex"), std::vector<std::string>{"From A"});

    // Leaves nb-b as the sole notebook named Work. Neither its note nor the existing Work.enex has
    // changed, so a run that looked at those alone would keep a file holding the other notebook's
    // note.
    storage_->db()->execute_script("DELETE FROM notebooks WHERE guid = 'nb-a'");
    run(options);
    EXPECT_EQ(titles(out_ / "Work.enex"), std::vector<std::string>{"From B"});
    // Two files are left to be unchanged: Work.enex, now with nb-b's note, and the one for nb-a's
    // note, which is exported under "Unknown notebook" once its notebook is gone.
    EXPECT_EQ(run(options).unchanged, 2);
}

TEST_F(NoteExporterTest, StateFileCannotSteerWritesOrDeletesOutside) {
    notebook("nb-work", "Work");
    note("n1", "Plan", "nb-work");
    // The folder has to exist before the run, as the test places its own state file in it.
    fs::create_directories(out_);
    const fs::path outside = dir_ / "precious.enex";
    std::ofstream(outside) << "keep me";
    // Two made-up entries: the note's old file is said to be precious.enex outside the export
    // folder, and the notebook's file the folder above it. Since the signatures match nothing, a
    // run that trusted the paths would replace or remove what lies there.
    std::ofstream(out_ / ".export-state-enex.json")
        << R"({"version": 1, "single_notes": {"n1": {"path": ")" << outside.string()
        << R"(", "signature": "x", "title": "Plan"}}, "notebooks": {"Work": {"path": ")" << (out_ / "..").string()
        << R"(", "signature": "x"}}})";
    run([](NoteExporterOptions& o) { o.only_modified = true; });
    // Each mode reads its own section of the state file, so both must run for both entries to be
    // tried.
    run([](NoteExporterOptions& o) {
        o.single_notes = true;
        o.only_modified = true;
    });
    EXPECT_EQ(test::read_file(outside), "keep me");
    EXPECT_TRUE(fs::exists(out_ / "Work.enex"));
    EXPECT_TRUE(fs::exists(out_ / "Work" / "Plan.enex"));

    std::ofstream(out_ / ".export-state-enex.json") << "[1, 2";  // damaged: ignored and replaced
    run([](NoteExporterOptions& o) { o.only_modified = true; });
    EXPECT_TRUE(test::read_file(out_ / ".export-state-enex.json").starts_with("{\n  \"version\": 1"));
}

TEST_F(NoteExporterTest, HostileNamesStayInsideTheExportFolder) {
    // 300 characters exceed the 255 bytes that common file systems allow for one name. The
    // exporter keeps 250 of them, which with ".enex" makes exactly 255.
    const std::string long_title(300, 'x');
    notebook("nb-1", "..", "/");
    notebook("nb-2", "../../escape", "..");
    // The explicit length 3 keeps the zero byte in the string; a plain literal would end at it.
    // Both control characters become underscores, giving "a_b_".
    notebook("nb-3", std::string("a\0b", 3) + "\x01", "Stack");
    note("n1", "../../../outside", "nb-1");
    note("n2", long_title, "nb-2");
    note("n3", "Case", "nb-3");
    note("n4", "case", "nb-3");
    note("n5", ".", "nb-3");
    // Names are used for folders in one mode and for files in the other, so both are tried; all
    // entries must then lie below the export folder.
    for (const bool single : {false, true}) {
        run([single](NoteExporterOptions& o) { o.single_notes = single; });
        for (const std::string& entry : entries()) EXPECT_TRUE(entry.starts_with("out/")) << entry;
    }
    // As a folder, a name of dots turns into underscores: ".." becomes "__" and the stack "/"
    // becomes "_". As a file name the dots may stay, because the extension already makes ".." into
    // "...enex" and "." into "..enex".
    EXPECT_TRUE(fs::exists(out_ / "_" / "...enex"));
    EXPECT_TRUE(fs::exists(out_ / "_" / "__" / ".._.._.._outside.enex"));
    EXPECT_TRUE(fs::exists(out_ / "Stack" / "a_b_" / "Case.enex"));
    EXPECT_TRUE(fs::exists(out_ / "Stack" / "a_b_" / "case (1).enex"));
    EXPECT_TRUE(fs::exists(out_ / "Stack" / "a_b_" / "..enex"));
    EXPECT_TRUE(fs::exists(out_ / "__" / ".._.._escape" / (std::string(250, 'x') + ".enex")));
}

// Places a link at each kind of folder the exporter creates, and expects the run to stop with an
// error that names the link, leaving the linked folder empty.
TEST_F(NoteExporterTest, LinksInsideTheExportFoldersAreNeverFollowed) {
    notebook("nb-work", "Work", "Office");
    Note n = note("n1", "Plan", "nb-work");
    Resource image;
    image.__set_mime("image/png");
    evernote::edam::Data data;
    data.__set_body("PNG");
    data.__set_bodyHash("\x01\x02");
    image.__set_data(data);
    n.__set_resources({image});
    storage_->notes().add_note(n);
    const fs::path outside = dir_ / "outside";
    const fs::path html = dir_ / "out_html";
    const struct {
        const char* name;
        fs::path link;
        std::function<void(NoteExporterOptions&)> options;
    } cases[] = {
        {"stack folder of ENEX files", out_ / "Office", [](NoteExporterOptions&) {}},
        {"notebook folder of single notes", out_ / "Office" / "Work",
         [](NoteExporterOptions& o) { o.single_notes = true; }},
        {"note pages", html / "Notebooks", [](NoteExporterOptions& o) { o.export_html = true; }},
        {"images", html / "images", [](NoteExporterOptions& o) { o.export_html = true; }},
        {"attachment files", out_ / "NotebooksAttachments" / "Office",
         [](NoteExporterOptions& o) { o.separate_attachments = true; }},
    };
    for (const auto& c : cases) {
        // remove_all deletes a link itself and not its target, so the links of the last case go
        // here and the outside folder is cleared separately.
        fs::remove_all(out_);
        fs::remove_all(html);
        fs::remove_all(outside);
        fs::create_directories(outside);
        // Only the folders above the link are made; the link then takes the place where the
        // exporter expects to create its own folder.
        fs::create_directories(c.link.parent_path());
        fs::create_directory_symlink(outside, c.link);
        try {
            run(c.options);
            // Reached when the export went through, which means the link was accepted.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ExportFolderError& e) {
            EXPECT_NE(std::string(e.what()).find(c.link.string() + ": it is a link"), std::string::npos)
                << c.name << ": " << e.what();
        }
        EXPECT_TRUE(fs::is_empty(outside)) << c.name;
    }

    // A linked attachments folder never lets a stale folder outside be removed.
    fs::remove_all(out_);
    fs::remove_all(outside);
    fs::create_directories(outside / "Office" / "Work" / "old");
    fs::create_directories(out_);
    fs::create_directory_symlink(outside, out_ / "NotebooksAttachments");
    // The record names a folder that is reached through the link. An only-modified run would
    // normally remove such a folder once its note has moved, so following the link would delete
    // "old" outside.
    std::ofstream(out_ / ".export-state-attachments.json")
        << R"({"n1": {"path": ")" << (out_ / "NotebooksAttachments" / "Office" / "Work" / "old").string()
        << R"(", "signature": "x"}})";
    EXPECT_THROW(run([](NoteExporterOptions& o) {
                     o.separate_attachments = true;
                     o.only_modified = true;
                 }),
                 ExportFolderError);
    EXPECT_TRUE(fs::is_directory(outside / "Office" / "Work" / "old"));
}

TEST_F(NoteExporterTest, FormatFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs the administrator";
    notebook("nb-work", "Work");
    note("n1", "Plan", "nb-work");
    const fs::path md = dir_ / "out_md";
    fs::create_directories(md);
    ASSERT_EQ(::chown(md.c_str(), 65534, 65534), 0);
    // The refusal must come before any output: nothing goes into the foreign folder, and the ENEX
    // file, which belongs elsewhere, is not written either.
    EXPECT_THROW(run([](NoteExporterOptions& o) { o.export_md = true; }), ExportFolderError);
    EXPECT_TRUE(fs::is_empty(md));
    EXPECT_FALSE(fs::exists(out_ / "Work.enex"));
}

TEST_F(NoteExporterTest, OverlongExtensionsAreShortenedAndTheRunGoesOn) {
    // With the dot this is 301 characters, longer than a whole file name may be, so cutting the
    // part before the extension cannot be enough.
    const std::string extension = "." + std::string(300, 'e');
    notebook("nb-work", "Work", "Stack" + extension);
    Note n = note("n1", "Plan" + extension, "nb-work");
    Resource file;
    file.__set_mime("application/pdf");
    evernote::edam::Data data;
    data.__set_body("PDF");
    data.__set_bodyHash("\x01\x02");
    file.__set_data(data);
    evernote::edam::ResourceAttributes attributes;
    attributes.__set_fileName("report" + extension);
    file.__set_attributes(attributes);
    n.__set_resources({file});
    storage_->notes().add_note(n);
    note("n2", "Other", "nb-work");
    // Both notes are written even though names had to be cut; the overlong one does not cost its
    // neighbour or the rest of the run.
    EXPECT_EQ(run([](NoteExporterOptions& o) {
                  o.single_notes = true;
                  o.separate_attachments = true;
                  o.export_md = true;
              }),
              (Counts{2, 2, 0, 0}));
    // "Stack" takes 5 of the 255 bytes a name may have, which leaves 250 for the extension.
    const std::string stack = "Stack" + extension.substr(0, 250);
    EXPECT_TRUE(fs::exists(out_ / stack / "Work" / "Other.enex"));
    EXPECT_TRUE(fs::exists(dir_ / "out_md" / "Notebooks" / stack / "Work" / "Other.md"));
    EXPECT_TRUE(log_.contains("WARNING", "shortened to " + stack));
    std::set<std::string> attachment_files;
    for (const auto& entry : fs::recursive_directory_iterator(out_ / "NotebooksAttachments"))
        if (entry.is_regular_file()) attachment_files.insert(entry.path().filename().string());
    // The prefix "01_report" is 9 bytes, so 246 bytes of the extension remain to reach 255.
    EXPECT_EQ(attachment_files, (std::set<std::string>{"01_report" + extension.substr(0, 246)}));
}

TEST_F(NoteExporterTest, StaleTemporaryFilesOfAKilledRunAreRemoved) {
    layout_fixture();
    // One minute older than the age from which a temporary file counts as abandoned; a younger one
    // might belong to a run still going on.
    const auto old = fs::file_time_type::clock::now() - STALE_STAGED_FILE_AGE - std::chrono::minutes(1);
    const std::vector<fs::path> leftovers = {out_ / ".larkbox-0a1b2c3d.tmp", out_ / "Office" / ".larkbox-00ff00ff.tmp",
                                             dir_ / "out_html" / "Notebooks" / ".larkbox-12345678.tmp"};
    // The same name without the leading dot does not fit the exporter's pattern, so it counts as
    // someone else's file and stays, however old it is.
    const fs::path foreign = out_ / "larkbox-0a1b2c3d.tmp";
    for (const fs::path& path : {leftovers[0], leftovers[1], leftovers[2], foreign}) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "partial";
        // Must follow the write, which sets the time to now.
        fs::last_write_time(path, old);
    }
    run([](NoteExporterOptions& o) { o.export_html = true; });
    for (const fs::path& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(foreign));
}

TEST_F(NoteExporterTest, CorruptBlobIsReportedAndSkipped) {
    notebook("nb-work", "Work");
    note("n1", "Good", "nb-work");
    note("n2", "Bad", "nb-work");
    // Replaces the stored blob with four bytes that do not decode as a note, while the row and its
    // title column stay. That is why the warning can still name the note.
    storage::Statement(storage_->db(), "UPDATE notes SET raw_note = x'00112233' WHERE guid = 'n2'").run();
    // The damaged note is missing from the count, and the good one from the same notebook is still
    // written to its file.
    EXPECT_EQ(run(), (Counts{1, 1, 0, 0}));
    EXPECT_TRUE(log_.contains("WARNING", "Note 'Bad' [n2] is corrupt"));
}

TEST_F(NoteExporterTest, SharedNoteCannotForgeNotesOrBreakTheFile) {
    notebook("nb-shared", "Shared\x01");
    Note forged = note("n1", "Plan\x01", "nb-shared", true,
                       {"ta\x02"
                        "g"});
    // "]]>" would end the CDATA section around the content, and the rest would close the note and
    // open a second one titled Forged. The file must still parse to the stored notes and no more.
    forged.__set_content("<en-note>a ]]></content></note><note><title>Forged</title><content><![CDATA[</en-note>");
    storage_->notes().add_note(forged);
    note("n2", "Other", "nb-shared");
    for (const bool single : {false, true}) {
        run([single](NoteExporterOptions& o) {
            o.single_notes = single;
            o.add_metadata = true;
        });
        // Control characters in names are replaced: FAT and exFAT refuse them.
        const fs::path file = single ? out_ / "Shared_" / "Plan_.enex" : out_ / "Shared_.enex";
        const test::ParsedEnexFile parsed = test::parse_enex_file(file);
        ASSERT_EQ(parsed.error, "") << file;
        std::vector<std::string> titles;
        for (const auto& n : parsed.notes) titles.push_back(n.title);
        // The control character is dropped from the title inside the XML but becomes an underscore
        // in the file name, so the file Plan_.enex holds the title "Plan". A third title in the
        // list would be the forged note.
        EXPECT_EQ(titles, (single ? std::vector<std::string>{"Plan"} : std::vector<std::string>{"Other", "Plan"}));
        // Plan sorts after Other, so it is the last note in both layouts. The text must arrive as
        // the ENML repair leaves it, not shortened at the "]]>".
        EXPECT_NE(parsed.notes.back().content.find(repair_enml(forged.content).text), std::string::npos);
    }
}

TEST_F(NoteExporterTest, NotesOfUnlistedNotebooksGoUnderUnknownNotebook) {
    notebook("nb-work", "Work");
    note("n1", "Plan", "nb-work");
    note("n2", "Lost", "nb-gone");
    note("n3", "Stray", "nb-other");
    note("n4", "Gone", "nb-gone", false);
    // Work, "Unknown notebook" and the trash make 3 files for 4 notes. The warning speaks of 2
    // notes because the deleted one goes to the trash as usual.
    EXPECT_EQ(run([](NoteExporterOptions& o) { o.export_trash = true; }), (Counts{4, 3, 0, 0}));
    EXPECT_TRUE(log_.contains("WARNING", "2 note(s) belong to a notebook that the service does not list; they are "
                                         "exported under the notebook 'Unknown notebook'."));
    const std::string unknown = test::read_file(out_ / "Unknown notebook.enex");
    EXPECT_NE(unknown.find("<title>Lost</title>"), std::string::npos);
    EXPECT_NE(unknown.find("<title>Stray</title>"), std::string::npos);
    EXPECT_EQ(unknown.find("<title>Gone</title>"), std::string::npos);

    fs::remove_all(out_);
    run([](NoteExporterOptions& o) {
        o.single_notes = true;
        o.export_md = true;
    });
    EXPECT_TRUE(fs::exists(out_ / "Unknown notebook" / "Lost.enex"));
    EXPECT_TRUE(fs::exists(out_ / "Unknown notebook" / "Stray.enex"));
    EXPECT_TRUE(fs::exists(dir_ / "out_md" / "Notebooks" / "Unknown notebook" / "Stray.md"));

    // A notebook filter picks it by that name, like any other notebook.
    fs::remove_all(out_);
    run([](NoteExporterOptions& o) { o.filter_notebooks = {"Work"}; });
    EXPECT_FALSE(fs::exists(out_ / "Unknown notebook.enex"));
    run([](NoteExporterOptions& o) { o.filter_notebooks = {"Unknown notebook"}; });
    EXPECT_TRUE(fs::exists(out_ / "Unknown notebook.enex"));
}

TEST_F(NoteExporterTest, TasksInSortWeightTextOrderWithReminders) {
    notebook("nb-work", "Work");
    note("n1", "Plan", "nb-work");
    // Added in the order b, a, Z, but compared as bytes the capital comes first, so the file must
    // list Z, a, b. Neither insertion order nor sorting without regard to case would give that.
    for (const char* weight : {"b", "a", "Z"}) {
        Task task;
        task.taskId = std::string("t-") + weight;
        task.parentId = "n1";
        task.label = std::string("task ") + weight;
        task.sortWeight = weight;
        storage_->tasks().add_task(task);
    }
    Reminder reminder;
    reminder.reminderId = "r1";
    // The reminder refers to a task by its id, not to the note.
    reminder.sourceId = "t-a";
    reminder.status = "active";
    storage_->reminders().add_reminder(reminder);
    run();
    const std::string file = test::read_file(out_ / "Work.enex");
    const auto z = file.find("task Z"), a = file.find("task a"), b = file.find("task b");
    // A text that is not found gives npos, the largest value. Checking b for it is enough, since a
    // missing Z or a would then fail the comparisons below.
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(z, a);
    EXPECT_LT(a, b);
    // The status must stand after task a begins and before task b does, which places it with the
    // task it belongs to.
    const auto status = file.find("<reminderStatus>active</reminderStatus>");
    EXPECT_GT(status, a);
    EXPECT_LT(status, b);
}

// Every file of a tree below `root` with its bytes, by relative path.
std::map<std::string, std::string> tree_files(const fs::path& root) {
    std::map<std::string, std::string> files;
    // A format that wrote nothing may have no folder, and iterating over a missing one would
    // throw; an empty map compares just as well.
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = test::read_file(entry.path());
    return files;
}

// Markdown, HTML and attachment files are written by workers while the next
// notes are decided on; the trees must come out as writing them one note
// after the other does: same names for notes of one title, the later note's
// file where two share a path, every asset in place.
TEST_F(NoteExporterTest, FilesWrittenByWorkersMatchWritingThemInTurn) {
    notebook("nb-work", "Work");
    // Twelve notes share 4 titles, 7 bodies and 3 file names, so names clash and assets are shared
    // in many combinations. Notes 0 and 7, for instance, have the same body and hash but different
    // types and extensions.
    for (int i = 0; i < 12; ++i) {
        Note n = note("n" + std::to_string(i), "Title " + std::to_string(i % 4), "nb-work");
        Resource r;
        const std::string body = "body " + std::to_string(i % 7);  // notes share some assets
        r.data.__set_body(body);
        // Sixteen equal letters stand for the hash. It depends on the same i % 7 as the body, so
        // equal bytes have equal hashes and different bytes do not.
        r.data.__set_bodyHash(std::string(16, static_cast<char>('a' + i % 7)));
        r.__isset.data = true;
        r.__set_mime(i % 2 ? "image/png" : "application/pdf");
        r.attributes.__set_fileName("file " + std::to_string(i % 3) + (i % 2 ? ".png" : ".pdf"));
        r.__isset.attributes = true;
        n.__set_resources({r});
        storage_->notes().add_note(n);
    }
    const struct {
        const char* name;
        bool overwrite;
        bool only_modified;
    } cases[] = {{"plain", false, false}, {"overwrite", true, false}, {"only modified", false, true}};
    for (const auto& c : cases) {
        const fs::path reference = dir_ / "reference";
        for (const fs::path& root : {out_, reference})
            for (const char* suffix : {"", "_md", "_html"}) fs::remove_all(root.string() + suffix);
        // Twice, so that the second run meets the files of the first.
        for (int round = 0; round < 2; ++round) {
            run([&](NoteExporterOptions& o) {
                o.export_md = o.export_html = o.separate_attachments = true;
                o.overwrite = c.overwrite;
                o.only_modified = c.only_modified;
            });
            // Built anew in every round, as run() builds a new exporter, so both sides know the
            // earlier round only from disk. These are called directly and one note after the
            // other, which gives the tree to compare with.
            AttachmentExporter attachments(reference, c.overwrite, c.only_modified);
            NoteContentExporter md(reference.string() + "_md", c.overwrite, c.only_modified);
            NoteContentExporter html(reference.string() + "_html", c.overwrite, c.only_modified);
            // Notes must be handed over in the storage's own order, because that order decides
            // which twin gets the plain name.
            for (const Note& n : storage_->notes().iter_notes("nb-work")) {
                attachments.export_note(n, "Work", std::nullopt);
                md.export_note(n, "Work", std::nullopt, false, true);
                html.export_note(n, "Work", std::nullopt, true, false);
            }
            html.write_html_index();
        }
        for (const char* suffix : {"", "_md", "_html"}) {
            // Read as soon as run() has returned, so the workers must have finished every file by
            // then.
            auto written = tree_files(out_.string() + suffix);
            auto expected = tree_files(reference.string() + suffix);
            // The ENEX side and the recorded paths are not part of the reference.
            std::erase_if(written, [](const auto& file) {
                return file.first.ends_with(".enex") || file.first.starts_with(".export-state") ||
                       file.first == "export-index.json" || file.first == "index.html";
            });
            std::erase_if(expected, [](const auto& file) {
                return file.first.starts_with(".export-state") || file.first == "export-index.json" ||
                       file.first == "index.html";
            });
            EXPECT_EQ(written, expected) << c.name << " " << suffix;
        }
    }
}

// An attachment's bytes are written once per run: the Markdown folder's
// file and the HTML folder's are two names of one file. A later run that
// replaces one leaves the other as it was.
TEST_F(NoteExporterTest, AttachmentBytesOfBothFormatsAreWrittenOnce) {
    notebook("nb-work", "Work");
    Note n = note("n1", "Plan", "nb-work");
    Resource r;
    r.data.__set_body("PNG BYTES");
    // The first four bytes appear in the file name as 1a2b3c4d. The resource has no file name of
    // its own, so the rest is its position and the word resource.
    r.data.__set_bodyHash("\x1a\x2b\x3c\x4d\x55\x66\x77\x88");
    r.__isset.data = true;
    r.__set_mime("image/png");
    n.__set_resources({r});
    storage_->notes().add_note(n);
    const auto both = [](NoteExporterOptions& o) {
        o.export_md = o.export_html = true;
        o.overwrite = true;
    };
    run(both);
    const fs::path md = out_.string() + "_md/images/1a2b3c4d_01_resource.png";
    const fs::path html = out_.string() + "_html/images/1a2b3c4d_01_resource.png";
    EXPECT_EQ(test::read_file(html), "PNG BYTES");
    // equivalent compares device and inode, so it holds only for two names of one file and not for
    // two equal copies.
    EXPECT_TRUE(fs::equivalent(md, html));
    // Truncating writes into the shared file, so this changes the content under both names. The
    // next run has to repair both.
    std::ofstream(md, std::ios::trunc) << "edited";  // the same file under both names
    run(both);
    EXPECT_EQ(test::read_file(md), "PNG BYTES");
    EXPECT_EQ(test::read_file(html), "PNG BYTES");
    // With Markdown alone, the file in its folder is replaced by a new one. That ends the sharing,
    // and the HTML name keeps the old file with its bytes.
    run([](NoteExporterOptions& o) {
        o.export_md = true;
        o.overwrite = true;
    });
    EXPECT_FALSE(fs::equivalent(md, html));
    EXPECT_EQ(test::read_file(html), "PNG BYTES");
    fs::remove_all(out_.string() + "_md");
    fs::remove_all(out_.string() + "_html");
}

// Notes are private: what an export creates is its owner's alone unless the
// user asks for the umask's permissions; a folder the user made keeps its own.
TEST_F(NoteExporterTest, ExportFoldersAndFilesAreTheOwnersAloneUnlessShared) {
    notebook("nb-work", "Work", "Office");
    Note n = note("n1", "Plan", "nb-work");
    Resource image;
    image.data.__set_body("PNG BYTES");
    image.data.__set_bodyHash("\x1a\x2b\x3c\x4d\x55\x66\x77\x88");
    image.__isset.data = true;
    image.__set_mime("image/png");
    // Copies the image, then changes body, hash and type. The different first hash byte keeps the
    // two attachments apart.
    Resource pdf = image;
    pdf.data.__set_body("PDF BYTES");
    pdf.data.__set_bodyHash("\x2a\x2b\x3c\x4d\x55\x66\x77\x88");
    pdf.__set_mime("application/pdf");
    n.__set_resources({image, pdf});
    storage_->notes().add_note(n);
    note("n2", "Old", "nb-work", false);

    const fs::path mine = dir_ / "mine";
    fs::create_directories(mine);
    // The user's own folder is deliberately open to group and others, so that a run tightening it
    // would be noticed.
    fs::permissions(mine, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const fs::perms user_folder = fs::status(mine).permissions();
    // The umask decides what shared files get, so it is fixed for the test and restored at the
    // end. With 022 a folder comes out as 0755 and a file as 0644, the values of the shared case
    // below.
    const mode_t earlier_umask = ::umask(022);
    const struct {
        bool shared;
        fs::perms folder;
        fs::perms file;
    } cases[] = {
        {false, fs::perms::owner_all, fs::perms::owner_read | fs::perms::owner_write},
        {true, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                   fs::perms::others_exec,
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
    };
    for (const auto& c : cases) {
        fs::remove_all(mine / "new");
        // The export folder and the missing folder above it are made by the run.
        out_ = mine / "new" / "out";
        // Both layouts go into the same tree without clearing it, so one walk afterwards covers
        // the files and folders of either.
        for (const bool single : {false, true})
            run([&](NoteExporterOptions& o) {
                o.single_notes = single;
                o.export_trash = o.export_md = o.export_html = o.separate_attachments = true;
                o.overwrite = o.only_modified = true;
                o.shared_permissions = c.shared;
            });
        std::size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(mine / "new")) {
            const fs::perms mode = entry.symlink_status().permissions();
            if (entry.is_directory()) {
                EXPECT_EQ(mode, c.folder) << entry.path();
            } else {
                EXPECT_EQ(mode, c.file) << entry.path();
                ++files;
            }
        }
        // The recursive walk yields what lies inside its root but not the root, so the folder
        // above the export is checked here. The user's own folder must still have its old
        // permissions after that.
        EXPECT_EQ(fs::status(mine / "new").permissions(), c.folder);
        // Guards the loop above: had the run written next to nothing, every permission check would
        // pass without proving much.
        EXPECT_GT(files, 15U);  // ENEX, pages, assets, attachments, index, states, lists
        EXPECT_EQ(fs::status(mine).permissions(), user_folder);
    }
    ::umask(earlier_umask);
}

// A write that fails on a worker ends the run as it would on the exporting
// thread.
TEST_F(NoteExporterTest, FailedWriteOfAWorkerEndsTheRun) {
    notebook("nb-work", "Work");
    for (int i = 0; i < 8; ++i) note("n" + std::to_string(i), "Plan " + std::to_string(i), "nb-work");
    // A folder where a page goes cannot be replaced by the page.
    fs::create_directories(out_.string() + "_html/Notebooks/Work/Plan 5.html/inside");
    // The error arises on another thread but has to reach the caller as the same exception type,
    // not end the process or get lost.
    EXPECT_THROW(run([](NoteExporterOptions& o) {
                     o.export_html = true;
                     o.overwrite = true;
                 }),
                 fs::filesystem_error);
    // A page for a note earlier in title order must be there, so the failure does not undo or
    // block what came before it.
    EXPECT_TRUE(fs::exists(out_.string() + "_html/Notebooks/Work/Plan 4.html"));
    fs::remove_all(out_.string() + "_html");
}

TEST(DeriveFormatDir, BesideTheExportFolder) {
    // The format is added to the last part of the path, so the result is a sibling of the export
    // folder and not a folder inside it. A trailing slash makes no difference.
    EXPECT_EQ(derive_format_dir("/data/backup", "md"), fs::path("/data/backup_md"));
    EXPECT_EQ(derive_format_dir("/data/backup/", "html"), fs::path("/data/backup_html"));
    // The root has no name to extend, so "output" is used in its place.
    EXPECT_EQ(derive_format_dir("/", "md"), fs::path("/output_md"));
}

}  // namespace
}  // namespace larkbox::exports
