// Notes stored in one group of commits: seen by other readers only once the
// group commits, a failed note undoing only itself, and a stop on an error
// keeping the notes stored before it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "storage/commit_group.h"
#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/storage_errors.h"
#include "support/note_samples.h"
#include "support/temp_dir.h"

namespace larkbox::storage {
namespace {

using namespace std::chrono_literals;

class CommitGroupTest : public ::testing::Test {
protected:
    CommitGroupTest() : path_(dir_ / "larkbox.db") { initialize_db(path_); }

    // Stored notes as another connection sees them: only what is committed.
    std::int64_t committed_notes() const { return SqliteStorage(path_).notes().get_notes_count(); }

    static void store(const SqliteStorage& storage, CommitGroup& group, const std::string& guid) {
        storage.notes().add_note(test::sample_note(guid, "Note " + guid, "nb1"));
        group.added();
    }

    test::TempDir dir_;
    std::filesystem::path path_;
};

TEST_F(CommitGroupTest, NotesCommitTogetherOnceTheGroupReachesABound) {
    const struct {
        const char* name;
        CommitGroup::Bounds bounds;
        int stored_before_commit;
    } cases[] = {
        {"by count", {1h, 3}, 3},
        {"by age", {0ms, 1000}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SqliteStorage storage(path_);
        storage.db()->execute_script("DELETE FROM notes");
        CommitGroup group(storage.db(), "storing notes", c.bounds);
        for (int i = 0; i < c.stored_before_commit; ++i) {
            EXPECT_EQ(committed_notes(), 0) << "before note " << i;
            store(storage, group, std::string(c.name) + std::to_string(i));
            group.commit_if_due();
        }
        EXPECT_EQ(committed_notes(), c.stored_before_commit);
        group.commit_if_due();  // an empty group has nothing to commit
        store(storage, group, std::string(c.name) + "-last");
        group.commit();
        EXPECT_EQ(committed_notes(), c.stored_before_commit + 1);
    }
}

// A refused note is undone alone and the group goes on; on a full disk the
// failing note is undone alone too (the journal's triggers give each store a
// statement journal of its own), the notes before it stay, and the error
// says what to do.
TEST_F(CommitGroupTest, AFailedNoteUndoesItselfAndAStopKeepsWhatTheDatabaseStillHolds) {
    auto big = test::sample_note("big", "Big", "nb1");
    big.__set_content("<en-note>" + std::string(1 << 20, 'a') + "</en-note>");
    const struct {
        const char* name;
        std::function<void(const SqliteStorage&)> fail;
        const char* message;
        std::int64_t kept;
        bool goes_on;
    } cases[] = {
        {"refused",
         [](const SqliteStorage& storage) {
             storage.db()->execute_script("CREATE TEMP TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.guid = 'bad' "
                                          "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
             storage.notes().add_note(test::sample_note("bad", "Bad", "nb1"));
         },
         "Database error while storing notes: refused", 3, true},
        {"disk full",
         [&big](const SqliteStorage& storage) {
             Statement pages(storage.db(), "PRAGMA page_count");
             pages.step();
             storage.db()->execute_script(("PRAGMA max_page_count = " + std::to_string(pages.integer(0) + 4)).c_str());
             storage.notes().add_encoded_note(big, std::string(1 << 20, 'x'));
         },
         "Database error while storing notes: database or disk is full. Make free space", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path_);
        initialize_db(path_);
        {
            const SqliteStorage storage(path_);
            CommitGroup group(storage.db(), "storing notes", {1h, 1000});
            store(storage, group, "first");
            store(storage, group, "second");
            try {
                c.fail(storage);
                ADD_FAILURE() << "the failing note was stored";
            } catch (const StorageError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
            if (c.goes_on) store(storage, group, "third");
            EXPECT_EQ(committed_notes(), 0);
        }  // the group ends without its commit, as a sync that stops on an error
        const SqliteStorage storage(path_);
        EXPECT_EQ(storage.notes().get_notes_count(), c.kept);
        EXPECT_FALSE(storage.notes().find_note_row("bad"));
        EXPECT_FALSE(storage.notes().find_note_row("big"));
    }
}

}  // namespace
}  // namespace larkbox::storage
