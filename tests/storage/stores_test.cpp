/*
 * Runs the SQLite stores for notes, notebooks, tasks, reminders and settings, with a new database
 * in a temporary directory for each test. Rows go in through the storage interfaces; where a test
 * needs a state that these don't produce, such as a corrupt blob or a NULL guid, it changes the
 * tables with direct SQL. Much of the file concerns a note's life: stored, queued for download
 * with its last good copy still readable, then replaced or expunged. Unreadable records are
 * skipped and logged, which the tests see through the captured log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "storage/config_storage.h"
#include "storage/corrupt_record.h"
#include "storage/db_schema.h"
#include "storage/note_blob.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/reminders_storage.h"
#include "storage/storage_errors.h"
#include "storage/tasks_storage.h"
#include "storage/xz_stream.h"
#include "support/log_capture.h"
#include "support/note_samples.h"
#include "support/temp_dir.h"

namespace larkbox::storage {
namespace {

using evernote::edam::Note;
using evernote::edam::Notebook;

class StoresTest : public ::testing::Test {
protected:
    // The database is set up before the storage opens it. That is why storage_ is an optional: a
    // plain member would be constructed before this body runs.
    StoresTest() {
        initialize_db(dir_ / "test.db");
        storage_.emplace(dir_ / "test.db");
    }

    // Guids are built from notebook, state, position and title, so the second title of a call,
    // "two", gets nb1-a1two if active. Tests spell these guids out and depend on the scheme. The
    // position restarts at 0 in each call, so repeating a call replaces the same notes instead of
    // adding more.
    void store(const std::vector<std::pair<std::string, bool>>& titles, const std::string& notebook = "nb1") {
        int n = 0;
        for (const auto& [title, active] : titles)
            storage_->notes().add_note(test::sample_note(
                notebook + (active ? "-a" : "-t") + std::to_string(n++) + title, title, notebook, active));
    }

    // Four bytes that aren't xz replace the blob, while title, notebook and state stay as they
    // were, so the row still counts as a stored note until it is decoded.
    void corrupt(const std::string& guid) {
        Statement(storage_->db(), "UPDATE notes SET raw_note = x'00112233' WHERE guid = ?").bind(1, guid).run();
    }

    template <typename Sequence>
    static std::vector<std::string> titles(Sequence&& notes) {
        std::vector<std::string> result;
        for (const Note& note : notes) result.push_back(note.title);
        return result;
    }

    // Members are destroyed from last to first, so the storage goes before the directory that
    // holds its file. Keep this one at the top.
    test::TempDir dir_;
    std::optional<SqliteStorage> storage_;
    test::LogCapture log_;
};

TEST_F(StoresTest, ActiveNotesSortByCodePointsAndTrashIgnoresAsciiCase) {
    store({{"b", true}, {"B", true}, {"a", true}, {"C", true}});
    store({{"b", false}, {"B", false}, {"a", false}, {"C", false}});
    EXPECT_EQ(titles(storage_->notes().iter_notes("nb1")), (std::vector<std::string>{"B", "C", "a", "b"}));
    auto trash = titles(storage_->notes().iter_notes_trash());
    // The iterators below need four entries. Without regard to case, b and B are equal and may
    // come in either order, so the two middle titles are compared as a set. Active notes sort by
    // code point instead, which puts B and C before a.
    ASSERT_EQ(trash.size(), 4u);
    EXPECT_EQ(trash.front(), "a");
    EXPECT_EQ(trash.back(), "C");
    EXPECT_EQ(std::set<std::string>(trash.begin() + 1, trash.begin() + 3), (std::set<std::string>{"b", "B"}));
    // The titles alone, read without the blobs, come in the same order.
    EXPECT_EQ(storage_->notes().note_titles("nb1"), titles(storage_->notes().iter_notes("nb1")));
    EXPECT_EQ(storage_->notes().trash_titles(), trash);
}

TEST_F(StoresTest, SchedulingAStoredNoteDropsItsBlobButKeepsTheLastGoodCopyForReaders) {
    store({{"kept", true}, {"trashed", false}});
    const Note again = test::sample_note("nb1-a0kept", "kept renamed", "nb1");
    storage_->notes().add_notes_for_sync({again});
    // The row waits for download as before: no blob, no state.
    Statement row(storage_->db(), "SELECT raw_note IS NULL, is_active IS NULL FROM notes WHERE guid = 'nb1-a0kept'");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.integer(0), 1);
    EXPECT_EQ(row.integer(1), 1);
    const auto waiting = storage_->notes().get_notes_for_sync();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0], (NoteForSync{"nb1-a0kept", "kept renamed", std::nullopt}));

    // Readers still see the previous copy, once, even when queued twice.
    storage_->notes().add_notes_for_sync({again});
    EXPECT_EQ(storage_->notes().get_notes_count(true), 1);
    EXPECT_EQ(storage_->notes().get_notes_count(false), 1);
    EXPECT_EQ(titles(storage_->notes().iter_notes("nb1")), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(storage_->notes().note_titles("nb1"), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(storage_->notes().trash_titles(), (std::vector<std::string>{"trashed"}));
    std::size_t checked = 0;
    for (const auto& note : storage_->notes().check_notes(false)) checked += note.has_value();
    // One is the kept copy of the queued note, the other the trashed note. The queued row itself
    // has no blob and must not appear as unreadable.
    EXPECT_EQ(checked, 2u);

    // The update replaces it.
    storage_->notes().add_note(again);
    EXPECT_EQ(titles(storage_->notes().iter_notes("nb1")), (std::vector<std::string>{"kept renamed"}));
    EXPECT_EQ(storage_->notes().get_notes_count(true), 1);
    // Kept copies live in a table of their own. Once the new blob is stored the old copy has to
    // go, or the note would exist twice.
    Statement kept(storage_->db(), "SELECT COUNT(*) FROM notes_kept");
    ASSERT_TRUE(kept.step());
    EXPECT_EQ(kept.integer(0), 0);
}

TEST_F(StoresTest, ExpungingAQueuedNoteDropsItsKeptCopyToo) {
    // Both rounds use the same database and guid, so the second also depends on the first having
    // removed the note completely. Expunging has to clear the queued row as well as the kept copy,
    // which still shows the note in the trash.
    for (const bool by_notebook : {false, true}) {
        SCOPED_TRACE(by_notebook ? "by notebook" : "by guid");
        store({{"gone", false}});
        storage_->notes().add_notes_for_sync({test::sample_note("nb1-t0gone", "gone", "nb1", false)});
        EXPECT_EQ(titles(storage_->notes().iter_notes_trash()), (std::vector<std::string>{"gone"}));
        if (by_notebook)
            storage_->notes().expunge_notes_by_notebook("nb1");
        else
            storage_->notes().expunge_notes({"nb1-t0gone"});
        EXPECT_TRUE(titles(storage_->notes().iter_notes_trash()).empty());
        EXPECT_EQ(storage_->notes().get_notes_count(false), 0);
    }
}

TEST_F(StoresTest, NotesForSyncNameTheirLinkedNotebook) {
    Notebook shared;
    shared.__set_guid("nb-shared");
    evernote::edam::LinkedNotebook linked;
    linked.__set_guid("linked-1");
    linked.__set_shareName("Shared");
    storage_->notebooks().add_linked_notebook(linked, shared);
    // A second link to the same notebook must not queue its notes twice.
    linked.__set_guid("linked-2");
    storage_->notebooks().add_linked_notebook(linked, shared);
    storage_->notes().add_notes_for_sync(
        {test::sample_note("own", "Own", "nb-own"), test::sample_note("theirs", "Theirs", "nb-shared")});
    auto waiting = storage_->notes().get_notes_for_sync();
    // Sorted here because the test doesn't count on the order of the queue. Two links lead to
    // nb-shared, yet its note is listed once, with linked-1.
    std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.guid < b.guid; });
    EXPECT_EQ(waiting, (std::vector<NoteForSync>{{"own", "Own", std::nullopt}, {"theirs", "Theirs", "linked-1"}}));
}

TEST_F(StoresTest, LinkedNotebookUsnResetsWhenReplaced) {
    Notebook shared;
    shared.__set_guid("nb-shared");
    shared.__set_name("Shared book");
    storage_->notebooks().add_notebooks({shared});
    evernote::edam::LinkedNotebook linked;
    linked.__set_guid("linked-1");
    const NoteBookStorage notebooks = storage_->notebooks();
    // A link that isn't stored reads as 0, the same as one that was never synced, and doesn't
    // throw. Looking up its notebook does throw, as the last check shows.
    EXPECT_EQ(notebooks.get_linked_notebook_usn("linked-1"), 0);
    notebooks.add_linked_notebook(linked, shared);
    notebooks.set_linked_notebook_usn("linked-1", 55);
    EXPECT_EQ(notebooks.get_linked_notebook_usn("linked-1"), 55);
    // Storing the link again replaces it and discards the 55, so the notebook's sync starts over.
    notebooks.add_linked_notebook(linked, shared);
    EXPECT_EQ(notebooks.get_linked_notebook_usn("linked-1"), 0);
    EXPECT_EQ(notebooks.get_notebook_by_linked_guid("linked-1").name, "Shared book");
    EXPECT_THROW(notebooks.get_notebook_by_linked_guid("linked-2"), LinkedNotebookNotFoundError);
}

TEST_F(StoresTest, ExpungingNotebooksKeepsTheirNotesUnlessAskedTo) {
    Notebook book;
    book.__set_guid("nb1");
    book.__set_name("Book");
    storage_->notebooks().add_notebooks({book});
    store({{"one", true}, {"two", true}});
    EXPECT_EQ(storage_->notebooks().get_notebook_notes_count("nb1"), 2);
    // Removing a notebook leaves its notes in place; they have to be expunged in a separate call.
    storage_->notebooks().expunge_notebooks({"nb1"});
    EXPECT_EQ(storage_->notes().get_notes_count(), 2);
    storage_->notes().expunge_notes_by_notebook("nb1");
    EXPECT_EQ(storage_->notes().get_notes_count(), 0);
}

TEST_F(StoresTest, UnlistedNotebooksCountOnlyStoredActiveNotes) {
    Notebook book;
    book.__set_guid("nb1");
    book.__set_name("Book");
    storage_->notebooks().add_notebooks({book});
    store({{"listed", true}});
    store({{"a", true}, {"b", true}, {"binned", false}}, "nb-gone");
    store({{"c", true}}, "nb-other");
    storage_->notes().add_notes_for_sync({test::sample_note("waiting", "w", "nb-waiting")});
    // A notebook row without guid must not hide every unlisted notebook.
    Statement(storage_->db(), "INSERT INTO notebooks(guid, name) VALUES (NULL, 'odd')").run();
    // In SQL, NOT IN over a list that contains NULL is never true for a value missing from it, so
    // a query written that way would return nothing once the odd row exists. The trashed note and
    // the waiting one without a blob don't count.
    EXPECT_EQ(storage_->notes().get_unlisted_notebooks(),
              (std::vector<UnlistedNotebook>{{"nb-gone", 2}, {"nb-other", 1}}));
    storage_->notebooks().add_notebooks({[] {
        Notebook gone;
        gone.__set_guid("nb-gone");
        gone.__set_name("Back");
        return gone;
    }()});
    EXPECT_EQ(storage_->notes().get_unlisted_notebooks(), (std::vector<UnlistedNotebook>{{"nb-other", 1}}));
}

// The export counts in one pass what these queries count one by one; both
// must agree on every kind of row.
TEST_F(StoresTest, StoredNotesCountedInOnePassAsByEachQuery) {
    Notebook book;
    book.__set_guid("nb1");
    book.__set_name("Book");
    Notebook empty;
    empty.__set_guid("nb-empty");
    empty.__set_name("Empty");
    storage_->notebooks().add_notebooks({book, empty});
    store({{"listed", true}, {"second", true}, {"binned", false}});
    store({{"a", true}, {"b", true}, {"binned", false}}, "nb-gone");
    store({{"only binned", false}}, "nb-binned");
    store({{"c", true}}, "nb-other");
    // A note waiting for its update keeps a copy, which the totals count.
    storage_->notes().add_notes_for_sync({test::sample_note("nb1-a0listed", "listed", "nb1")});
    storage_->notes().add_notes_for_sync({test::sample_note("waiting", "w", "nb-waiting")});
    Statement(storage_->db(), "UPDATE notes SET notebook_guid = NULL WHERE guid = 'nb-other-a0c'").run();
    store({{"d", true}}, "nb-other");
    Statement(storage_->db(), "INSERT INTO notebooks(guid, name) VALUES (NULL, 'odd')").run();

    // By now c has lost its notebook through the direct update: it still counts as an active note
    // but belongs to no notebook, so nb-other is left with d alone.
    const storage::StoredNoteCounts counts = storage_->notes().count_stored_notes();
    EXPECT_EQ(counts.active, storage_->notes().get_notes_count(true));
    EXPECT_EQ(counts.trashed, storage_->notes().get_notes_count(false));
    EXPECT_EQ(counts.unlisted, storage_->notes().get_unlisted_notebooks());
    for (const char* guid : {"nb1", "nb-empty", "nb-gone", "nb-binned", "nb-other", "nb-waiting"}) {
        // A notebook without active notes may be absent from the map, and that means 0.
        const auto it = counts.active_by_notebook.find(guid);
        EXPECT_EQ(it == counts.active_by_notebook.end() ? 0 : it->second,
                  storage_->notebooks().get_notebook_notes_count(guid))
            << guid;
    }
    // The six are listed (through its kept copy), second, a, b, c and d. Among the unlisted
    // notebooks, nb-gone has a and b and nb-other has d; nb-binned holds just trash and nb-waiting
    // a note that was never stored, so neither appears.
    EXPECT_EQ(counts.active, 6);  // a waiting copy among them
    EXPECT_EQ(counts.unlisted, (std::vector<UnlistedNotebook>{{"nb-gone", 2}, {"nb-other", 1}}));
}

TEST_F(StoresTest, CheckNotesMarksEachCorruptRowOnce) {
    store({{"one", true}, {"two", true}, {"three", true}});
    corrupt("nb1-a1two");
    int decoded = 0;
    int unreadable = 0;
    for (const auto& note : storage_->notes().check_notes(false)) (note ? decoded : unreadable)++;
    EXPECT_EQ(decoded, 2);
    EXPECT_EQ(unreadable, 1);
    // With false, check_notes reports and logs the corrupt note but changes nothing. With true, it
    // also queues the note for download.
    EXPECT_TRUE(storage_->notes().get_notes_for_sync().empty());
    EXPECT_TRUE(log_.contains("WARNING", "Note 'two' [nb1-a1two] is corrupt"));

    decoded = unreadable = 0;
    for (const auto& note : storage_->notes().check_notes(true)) (note ? decoded : unreadable)++;
    // Rows are changed during this walk. Three results in total show that marking one neither
    // repeats nor skips another. Afterwards the marked note no longer counts as stored, which
    // leaves 2.
    EXPECT_EQ(decoded + unreadable, 3);
    EXPECT_EQ(unreadable, 1);
    EXPECT_TRUE(log_.contains("INFO", "Marking 'two' [nb1-a1two] note for re-download"));
    const auto waiting = storage_->notes().get_notes_for_sync();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].guid, "nb1-a1two");
    EXPECT_EQ(storage_->notes().get_notes_count(), 2);
}

TEST_F(StoresTest, StoredValuesThatAreNotBlobsReadAsCorruptNotes) {
    // Another program may have written text, a number or an empty blob where
    // a note's blob belongs: each is one corrupt note, the others still read.
    store({{"a", true}, {"b", true}, {"c", true}, {"d", true}, {"e", true}});
    // The value is put into the statement as an SQL literal, so it reaches the database as text,
    // as a number or as an empty blob; binding these strings would make all three text.
    for (const auto& [guid, value] :
         std::vector<std::pair<std::string, std::string>>{{"nb1-a1b", "'text'"}, {"nb1-a2c", "42"}, {"nb1-a3d", "x''"}})
        Statement(storage_->db(), "UPDATE notes SET raw_note = " + value + " WHERE guid = ?").bind(1, guid).run();
    EXPECT_EQ(titles(storage_->notes().iter_notes("nb1")), (std::vector<std::string>{"a", "e"}));
    for (const char* title : {"b", "c", "d"})
        EXPECT_TRUE(log_.contains("WARNING", fmt::format("Note '{}' [", title))) << title;
}

// The rows are listed first and read one by one later: a row that another
// program rewrote or removed in between reads as it is now.
TEST_F(StoresTest, RowsChangedAfterTheListingReadAsTheyAreNow) {
    store({{"a", true}, {"b", true}, {"c", true}, {"d", true}});
    auto rows = storage_->notes().iter_note_rows("nb1");
    // b moves to a new rowid, d (the last row) gets its rowid back with a
    // larger blob, c is gone.
    for (const char* guid : {"nb1-a1b", "nb1-a3d"}) {
        Note note = test::sample_note(guid, "rewritten", "nb1");
        note.__set_content(std::string(5000, 'x'));
        storage_->notes().add_note(note);
    }
    storage_->notes().expunge_notes({"nb1-a2c"});
    std::vector<std::string> read;
    for (const StoredNoteRow& row : rows)
        read.push_back(row.guid + ":" + decode_note_blob(as_bytes(row.raw_note))->title);
    // The order is that of the listing, although two notes have since taken the same new title.
    // The removed note is passed over without an error.
    EXPECT_EQ(read, (std::vector<std::string>{"nb1-a0a:a", "nb1-a1b:rewritten", "nb1-a3d:rewritten"}));
}

TEST_F(StoresTest, SequencesReadLazily) {
    store({{"a", true}, {"b", true}, {"c", true}});
    corrupt("nb1-a1b");
    for (const Note& note : storage_->notes().iter_notes("nb1")) {
        EXPECT_EQ(note.title, "a");
        break;
    }
    // Reading the second row would have logged the corrupt note, so the missing warning proves
    // that the walk decodes a note when it is asked for and not ahead.
    EXPECT_FALSE(log_.contains("WARNING", "is corrupt")) << "a stopped walk decoded a later row";
}

TEST_F(StoresTest, ConfigValuesAreTextAndMissingKeysNamed) {
    const ConfigStorage config = storage_->config();
    try {
        config.get_config_value("USN");
        // Without this line the test would pass if the lookup returned a value instead of
        // throwing.
        FAIL() << "missing key returned a value";
    } catch (const ConfigKeyError& e) {
        EXPECT_STREQ(e.what(), "Config ID USN not found in database!");
    }
    config.set_config_value("USN", "42");
    config.set_config_value("USN", "43");
    EXPECT_EQ(config.get_config_value("USN"), "43");
}

TEST_F(StoresTest, TasksAndRemindersRoundTripAndSkipUnreadable) {
    Task task;
    task.taskId = "t1";
    task.parentId = "n1";
    task.label = "Buy milk";
    Reminder reminder;
    reminder.reminderId = "r1";
    reminder.sourceId = "t1";
    reminder.reminderDate = 1700000000000;
    storage_->tasks().add_tasks({task});
    storage_->reminders().add_reminders({reminder});
    Task foreign = task;
    foreign.taskId = "t2";
    storage_->tasks().add_task(foreign);
    // Valid xz and valid JSON with one unknown member: the record passes decompression and parsing
    // and is refused for its content alone.
    const std::string bad = xz_compress(R"({"taskId": "t2", "parentId": "n1", "notAField": 1})");
    // The blob is bound as a view of bad, which therefore has to be a named variable that outlives
    // the run.
    Statement(storage_->db(), "UPDATE tasks SET raw_task = ? WHERE guid = 't2'")
        .bind_blob(1, {reinterpret_cast<const unsigned char*>(bad.data()), bad.size()})
        .run();

    std::vector<Task> tasks;
    for (Task& t : storage_->tasks().iter_tasks("n1")) tasks.push_back(t);
    EXPECT_EQ(tasks, std::vector<Task>{task});
    EXPECT_TRUE(log_.contains("WARNING", "Task [t2] is corrupt"));
    std::vector<Reminder> reminders;
    for (Reminder& r : storage_->reminders().iter_reminders("t1")) reminders.push_back(r);
    EXPECT_EQ(reminders, std::vector<Reminder>{reminder});
    storage_->tasks().expunge_tasks({"t1", "t2"});
    // An iterator that equals the sentinel at once means an empty sequence, so both the good task
    // and the corrupt one are gone.
    EXPECT_EQ(storage_->tasks().iter_tasks("n1").begin(), std::default_sentinel);
    storage_->reminders().expunge_reminders({"r1"});
    EXPECT_EQ(storage_->reminders().iter_reminders("t1").begin(), std::default_sentinel);
}

}  // namespace
}  // namespace larkbox::storage
