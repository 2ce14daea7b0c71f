// An only-modified run writes a changed notebook's ENEX file again from the
// previous file's bytes for the notes that did not change. Whatever changed,
// and whatever happened to the previous file, the file must come out byte
// for byte as a run writing it whole gives it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export/enex/note_index.h"
#include "export/note_exporter.h"
#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/sqlite_storage.h"
#include "storage/tasks_storage.h"
#include "support/enex_xml.h"
#include "support/log_capture.h"
#include "support/note_samples.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;
using evernote::edam::Note;

constexpr const char* kSpliced = "notes as the previous file held them";

// The ENEX files below a folder with their bytes; state and index files aside.
std::map<std::string, std::string> enex_files(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().extension() == ".enex")
            files[fs::relative(entry.path(), root).string()] = test::read_file(entry.path());
    return files;
}

class EnexSplice : public ::testing::Test {
protected:
    // Two notebooks, one in a stack, and a note in the trash.
    void make_backup(const fs::path& db) {
        fs::create_directories(db.parent_path());
        storage::initialize_db(db);
        storage_.emplace(db);
        notebook("nb-a", "Alpha");
        notebook("nb-b", "Beta", "Shelf");
        for (const char* guid : {"a1", "a2", "a3", "a4", "a5", "a6"}) note(guid, std::string("Note ") + guid, "nb-a");
        for (const char* guid : {"b1", "b2"}) note(guid, std::string("Note ") + guid, "nb-b");
        note("t1", "Thrown away", "nb-a", false);
    }

    void notebook(const std::string& guid, const std::string& name, const std::string& stack = "") {
        storage_->notebooks().add_notebooks({test::sample_notebook(guid, name, stack)});
    }

    void note(const std::string& guid, const std::string& title, const std::string& notebook_guid,
              bool active = true) {
        Note n = test::sample_note(guid, title, notebook_guid, active);
        n.__set_created(1000);
        n.__set_updated(2000);
        storage_->notes().add_note(n);
    }

    Note stored(const std::string& guid) const {
        const auto row = storage_->notes().find_note_row(guid);
        EXPECT_TRUE(row) << guid;
        return row ? storage_->notes().decode_note_row(*row).value_or(Note{}) : Note{};
    }

    // Stores the note again as a sync would, changed by `edit`.
    void change(const std::string& guid, const std::function<void(Note&)>& edit) {
        Note n = stored(guid);
        edit(n);
        n.__set_updated(n.updated + 1);
        storage_->notes().add_note(n);
    }

    void task_on(const std::string& note_guid) {
        Task task;
        task.taskId = "task-" + note_guid;
        task.parentId = note_guid;
        task.label = "Water the plants";
        storage_->tasks().add_task(task);
    }

    void run(const fs::path& out, const std::function<void(NoteExporterOptions&)>& choose = {}) {
        NoteExporterOptions options;
        options.target_dir = out;
        options.no_export_date = true;
        // Replacing files, as a folder kept up to date by cron is: the
        // folder holds what a clean export holds.
        options.overwrite = true;
        options.only_modified = true;
        options.export_trash = true;
        if (choose) choose(options);
        NoteExporter exporter(*storage_, options);
        exporter.export_notebooks();
    }

    // Runs into `kept` after the change and into a new folder, and compares.
    void expect_as_written_whole(const fs::path& kept, const fs::path& clean) {
        run(clean);
        const auto expected = enex_files(clean);
        const auto written = enex_files(kept);
        for (const auto& [name, bytes] : expected) {
            const auto it = written.find(name);
            if (it == written.end())
                ADD_FAILURE() << "missing: " << name;
            else
                EXPECT_EQ(it->second, bytes) << name;
        }
        for (const auto& [name, bytes] : written)
            if (!expected.contains(name)) ADD_FAILURE() << "not in a clean export: " << name;
        test::expect_enex_files_parse(kept);
    }

    test::TempDir dir_;
    std::optional<storage::SqliteStorage> storage_;
};

TEST_F(EnexSplice, EveryChangeGivesTheFileAWholeRewriteGives) {
    const struct {
        const char* name;
        std::function<void()> change;
        // How many files are written from their previous bytes.
        int spliced;
    } cases[] = {
        {"changed note", [this] { change("a3", [](Note& n) { n.__set_content("<en-note>new</en-note>"); }); },
         1},
        {"added note", [this] { note("a7", "Note a0 comes first", "nb-a"); }, 1},
        {"removed note", [this] { storage_->notes().expunge_notes({"a2"}); }, 1},
        // The retitled note moves to the end; the others keep their order.
        {"retitled note", [this] { change("a1", [](Note& n) { n.__set_title("Zulu"); }); }, 1},
        {"note moved to another notebook",
         [this] { change("a4", [](Note& n) { n.__set_notebookGuid("nb-b"); }); }, 2},
        {"note trashed", [this] { change("a5", [](Note& n) { n.__set_active(false); }); }, 2},
        // Tasks are not in the change journal: a note that got one is
        // formatted again, though nothing else about it changed.
        {"task added beside a change",
         [this] {
             task_on("a6");
             change("a3", [](Note& n) { n.__set_content("<en-note>other</en-note>"); });
         },
         1},
        {"every note changed",
         [this] {
             for (const char* guid : {"a1", "a2", "a3", "a4", "a5", "a6"})
                 change(guid, [](Note& n) { n.__set_content("<en-note>all new</en-note>"); });
         },
         1},
        // A new name is in every note's element: written whole.
        {"notebook renamed",
         [this] {
             notebook("nb-a", "Alphabet");
             change("a3", [](Note& n) { n.__set_content("<en-note>renamed</en-note>"); });
         },
         0},
        // Stored again as it was: the file stays as it is.
        {"note stored again unchanged", [this] { storage_->notes().add_note(stored("a2")); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = dir_ / c.name;
        make_backup(base / "larkbox.db");
        run(base / "kept");
        c.change();
        {
            const test::LogCapture log;
            run(base / "kept");
            EXPECT_EQ(log.count("DEBUG", kSpliced), c.spliced);
        }
        expect_as_written_whole(base / "kept", base / "clean");
        // Files that were themselves written from earlier bytes, or written
        // whole just now, are written from theirs in turn.
        for (const char* guid : {"a6", "b1"})
            change(guid, [](Note& n) { n.__set_content("<en-note>second round</en-note>"); });
        {
            const test::LogCapture log;
            run(base / "kept");
            EXPECT_EQ(log.count("DEBUG", kSpliced), 2);
        }
        expect_as_written_whole(base / "kept", base / "clean again");
        storage_.reset();
    }
}

TEST_F(EnexSplice, APreviousFileNotAsWrittenIsWrittenWhole) {
    const auto alpha = [](const fs::path& out) { return out / "Alpha.enex"; };
    const auto alpha_index = [](const fs::path& out) { return out / note_index_file_name("Alpha"); };
    const struct {
        const char* name;
        std::function<void(const fs::path& out)> tamper;
    } cases[] = {
        {"a byte of a kept note changed",
         [&](const fs::path& out) {
             std::string text = test::read_file(alpha(out));
             text[text.find("Note a5")] = 'M';
             std::ofstream(alpha(out), std::ios::binary | std::ios::trunc) << text;
         }},
        // An edit of the same size with the modification time set back:
        // only the change time tells.
        {"a byte of a kept note changed, its time set back",
         [&](const fs::path& out) {
             const auto time = fs::last_write_time(alpha(out));
             std::string text = test::read_file(alpha(out));
             std::fstream file(alpha(out), std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(static_cast<std::streamoff>(text.find("Note a5")));
             file.put('M');
             file.close();
             fs::last_write_time(alpha(out), time);
         }},
        {"cut short",
         [&](const fs::path& out) { fs::resize_file(alpha(out), fs::file_size(alpha(out)) / 2); }},
        {"replaced by another notebook's file",
         [&](const fs::path& out) { fs::copy_file(out / "Shelf" / "Beta.enex", alpha(out), fs::copy_options::overwrite_existing); }},
        {"index gone", [&](const fs::path& out) { fs::remove(alpha_index(out)); }},
        {"index edited",
         [&](const fs::path& out) {
             std::string text = test::read_file(alpha_index(out));
             text[text.size() / 2] ^= 1;
             std::ofstream(alpha_index(out), std::ios::binary | std::ios::trunc) << text;
         }},
        {"index of another notebook",
         [&](const fs::path& out) {
             fs::copy_file(out / note_index_file_name("Shelf/Beta"), alpha_index(out),
                           fs::copy_options::overwrite_existing);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = dir_ / c.name;
        make_backup(base / "larkbox.db");
        run(base / "kept");
        ASSERT_TRUE(fs::exists(alpha_index(base / "kept")));
        change("a3", [](Note& n) { n.__set_content("<en-note>new</en-note>"); });
        c.tamper(base / "kept");
        const test::LogCapture log;
        run(base / "kept");
        EXPECT_EQ(log.count("DEBUG", kSpliced), 0);
        expect_as_written_whole(base / "kept", base / "clean");
        // The file written whole has an index again.
        change("a4", [](Note& n) { n.__set_content("<en-note>later</en-note>"); });
        const test::LogCapture later;
        run(base / "kept");
        EXPECT_EQ(later.count("DEBUG", kSpliced), 1);
        expect_as_written_whole(base / "kept", base / "clean later");
        storage_.reset();
    }
}

// A previous file that is not untouched since this export wrote it (its
// times or inode differ) but holds the same bytes is still written from:
// each note taken from it is checked first. The file written then is
// trusted again by the next run.
TEST_F(EnexSplice, APreviousFileTouchedOrCopiedIsCheckedAndStillUsed) {
    const auto alpha = [](const fs::path& out) { return out / "Alpha.enex"; };
    const struct {
        const char* name;
        std::function<void(const fs::path& out)> touch;
        int checked;
    } cases[] = {
        {"left alone", [](const fs::path&) {}, 0},
        {"touched", [&](const fs::path& out) { fs::last_write_time(alpha(out), fs::file_time_type::clock::now()); },
         1},
        {"copied back, another inode",
         [&](const fs::path& out) {
             fs::copy_file(alpha(out), out / "copy");
             fs::rename(out / "copy", alpha(out));
         },
         1},
    };
    constexpr const char* kChecked = "Checking each note taken from";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = dir_ / c.name;
        make_backup(base / "larkbox.db");
        run(base / "kept");
        change("a3", [](Note& n) { n.__set_content("<en-note>new</en-note>"); });
        c.touch(base / "kept");
        {
            const test::LogCapture log;
            run(base / "kept");
            EXPECT_EQ(log.count("DEBUG", kSpliced), 1);
            EXPECT_EQ(log.count("DEBUG", kChecked), c.checked);
        }
        expect_as_written_whole(base / "kept", base / "clean");
        change("a5", [](Note& n) { n.__set_content("<en-note>later</en-note>"); });
        {
            const test::LogCapture log;
            run(base / "kept");
            EXPECT_EQ(log.count("DEBUG", kSpliced), 1);
            EXPECT_EQ(log.count("DEBUG", kChecked), 0);
        }
        expect_as_written_whole(base / "kept", base / "clean later");
        storage_.reset();
    }
}

// Options that shape every note's element make the next run write the files
// whole; index files of notebooks that went go with their files.
TEST_F(EnexSplice, OtherOptionsOrAGoneNotebookLeaveNoIndexBehind) {
    make_backup(dir_ / "larkbox.db");
    const fs::path out = dir_ / "kept";
    run(out);
    change("a3", [](Note& n) { n.__set_content("<en-note>new</en-note>"); });
    {
        const test::LogCapture log;
        run(out, [](NoteExporterOptions& o) { o.add_guid = true; });
        EXPECT_EQ(log.count("DEBUG", kSpliced), 0);
    }
    EXPECT_NE(test::read_file(out / "Alpha.enex").find("a3"), std::string::npos);

    ASSERT_TRUE(fs::exists(out / note_index_file_name("Shelf/Beta")));
    storage_->notes().expunge_notes_by_notebook("nb-b");
    storage::Statement(storage_->db(), "DELETE FROM notebooks WHERE guid = 'nb-b'").run();
    run(out, [](NoteExporterOptions& o) { o.add_guid = true; });
    EXPECT_FALSE(fs::exists(out / "Shelf" / "Beta.enex"));
    EXPECT_FALSE(fs::exists(out / note_index_file_name("Shelf/Beta")));
    EXPECT_TRUE(fs::exists(out / note_index_file_name("Alpha")));
}

}  // namespace
}  // namespace larkbox::exports
