// The change journal that SQLite keeps by triggers: writes by plain SQL, as
// another program would make them, are recorded; a journal whose triggers
// were dropped is not trusted, and made anew with a new identity.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/change_journal.h"
#include "common/config.h"
#include "storage/config_storage.h"
#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/sqlite_storage.h"
#include "support/temp_dir.h"

namespace larkbox::storage {
namespace {

class ChangeJournalTest : public ::testing::Test {
protected:
    ChangeJournalTest() {
        initialize_db(dir_ / "larkbox.db");
        db_ = SqliteConnection::open_existing(dir_ / "larkbox.db");
        db_->execute_script(
            "INSERT INTO notebooks VALUES ('nb1', 'Work', NULL), ('nb2', 'Home', NULL), ('nb3', 'Quiet', NULL);"
            "INSERT INTO notes VALUES ('n1', 'Plan', 'nb1', 1, x'01'), ('n2', 'Old', 'nb2', 0, x'02'),"
            "('n3', 'Still', 'nb3', 1, x'03');");
    }

    ChangeJournalMark mark() const {
        const auto mark = read_change_journal(db_);
        EXPECT_TRUE(mark);
        return mark.value_or(ChangeJournalMark{});
    }

    // Of the items any case might touch, those changed since `position`.
    std::set<std::string> changed_since(std::int64_t position) const {
        const std::vector<std::string> items = {
            "note:n1",     "note:n2",     "note:n3",     "notes-of:nb1", "notes-of:nb2", "notes-of:nb3",
            "notebook:nb1", "notebook:nb2", "notebook:nb3", "trash",       "note:n9"};
        ChangeJournal journal(db_);
        std::set<std::string> changed;
        for (const std::string& item : items)
            if (journal.changed_since({item}, position)) changed.insert(item);
        return changed;
    }

    test::TempDir dir_;
    std::shared_ptr<SqliteConnection> db_;
};

TEST_F(ChangeJournalTest, WritesOfAnyProgramAreRecorded) {
    const struct {
        const char* sql;
        std::set<std::string> changed;
    } cases[] = {
        {"UPDATE notes SET raw_note = x'11' WHERE guid = 'n1'", {"note:n1", "notes-of:nb1"}},
        {"UPDATE notes SET notebook_guid = 'nb2' WHERE guid = 'n1'", {"note:n1", "notes-of:nb1", "notes-of:nb2"}},
        // REPLACE fires no delete trigger: the old row's notebook and trash count all the same.
        {"REPLACE INTO notes VALUES ('n2', 'Old', 'nb1', 1, x'12')", {"note:n2", "notes-of:nb1", "notes-of:nb2", "trash"}},
        {"INSERT OR IGNORE INTO notes VALUES ('n9', 'New', 'nb1', 1, x'13')", {"note:n9", "notes-of:nb1"}},
        {"UPDATE OR IGNORE notes SET is_active = 0 WHERE guid = 'n1'", {"note:n1", "notes-of:nb1", "trash"}},
        {"DELETE FROM notes WHERE guid = 'n2'", {"note:n2", "notes-of:nb2", "trash"}},
        {"UPDATE notebooks SET name = 'Job' WHERE guid = 'nb1'", {"notebook:nb1"}},
        {"REPLACE INTO notebooks VALUES ('nb2', 'Home', 'Stack')", {"notebook:nb2"}},
        {"DELETE FROM notebooks WHERE guid = 'nb1'", {"notebook:nb1"}},
        // A note waiting for its update is exported from its kept copy.
        {"INSERT INTO notes_kept VALUES ('n3', 'Still', 'nb3', 1, x'14')", {"note:n3", "notes-of:nb3"}},
        {"UPDATE notes SET title = title WHERE 0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const ChangeJournalMark before = mark();
        db_->execute_script("BEGIN");
        db_->execute_script(c.sql);
        EXPECT_EQ(changed_since(before.position), c.changed);
        db_->execute_script("ROLLBACK");
        EXPECT_EQ(mark(), before);
    }
}

TEST_F(ChangeJournalTest, KeepsOnlyTheNewestEntryOfAnItem) {
    const auto entries = [&] {
        Statement count(db_, "SELECT count(*) FROM change_journal");
        return count.step() ? count.integer(0) : -1;
    };
    const std::int64_t start = mark().position;
    const std::int64_t before = entries();
    for (int i = 0; i < 50; ++i) db_->execute_script("UPDATE notes SET raw_note = randomblob(4) WHERE guid = 'n1'");
    EXPECT_EQ(entries(), before);
    EXPECT_GT(mark().position, start);
    EXPECT_EQ(changed_since(start), (std::set<std::string>{"note:n1", "notes-of:nb1"}));
    EXPECT_EQ(changed_since(mark().position), std::set<std::string>{});
}

// A run asks one journal about many notes recorded at different positions,
// in no order of position.
TEST_F(ChangeJournalTest, OneJournalAnswersForPositionsInAnyOrder) {
    const std::int64_t start = mark().position;
    db_->execute_script("UPDATE notes SET raw_note = x'21' WHERE guid = 'n1'");
    const std::int64_t middle = mark().position;
    db_->execute_script("UPDATE notes SET raw_note = x'23' WHERE guid = 'n3'");
    ChangeJournal journal(db_);
    EXPECT_FALSE(journal.changed_since({"note:n1"}, middle));
    EXPECT_TRUE(journal.changed_since({"note:n3"}, middle));
    EXPECT_TRUE(journal.changed_since({"note:n1"}, start)) << "an older position asked later";
    EXPECT_FALSE(journal.changed_since({"note:n1", "notebook:nb1"}, middle));
    EXPECT_TRUE(journal.changed_since({"note:n2", "notes-of:nb3"}, middle));
    EXPECT_FALSE(journal.changed_since({"note:n2", "notebook:nb1", "notes-of:nb2"}, start));
    EXPECT_FALSE(journal.changed_since({"note:n3"}, mark().position));
}

// A program that drops a trigger writes changes the journal never sees; the
// journal is not trusted until it is made again, with a new identity.
TEST_F(ChangeJournalTest, AJournalMissingATriggerIsMadeAgainWithANewIdentity) {
    const struct {
        const char* name;
        const char* sql;
    } cases[] = {
        {"dropped trigger",
         "DROP TRIGGER change_journal_notes_update; UPDATE notes SET raw_note = x'31' WHERE guid = 'n1'"},
        {"changed trigger",
         "DROP TRIGGER change_journal_notebooks_delete;"
         "CREATE TRIGGER change_journal_notebooks_delete AFTER DELETE ON notebooks BEGIN SELECT 1; END;"
         "DELETE FROM notebooks WHERE guid = 'nb3'"},
        // With the journal gone its triggers fail every write until it is made again.
        {"dropped journal", "DROP TABLE change_journal"},
        {"dropped kept copies", "DROP TABLE notes_kept; INSERT INTO notes VALUES ('n7', 'Seven', 'nb1', 1, x'32')"},
        {"identity removed", "DELETE FROM change_journal WHERE item LIKE 'reset:%'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChangeJournalMark before = mark();
        db_->execute_script(c.sql);
        EXPECT_FALSE(read_change_journal(db_));

        SqliteStorage storage(db_);
        storage.config().set_config_value("DB_VERSION", std::to_string(CURRENT_DB_VERSION));
        storage.check_version();
        const ChangeJournalMark after = mark();
        EXPECT_NE(after.token, before.token);
        // Opened again, a sound journal is left as it is.
        storage.check_version();
        EXPECT_EQ(mark(), after);
    }
}

TEST_F(ChangeJournalTest, AVersionSevenFileGainsTheJournalAndKeepsIt) {
    // The file as version 7 left it: no journal, no kept copies.
    for (const char* sql : {"DROP TABLE change_journal", "DROP TABLE notes_kept"}) db_->execute_script(sql);
    SqliteStorage storage(db_);
    storage.config().set_config_value("DB_VERSION", "7");
    storage.check_version();
    EXPECT_EQ(storage.config().get_config_value("DB_VERSION"), std::to_string(CURRENT_DB_VERSION));
    const ChangeJournalMark first = mark();
    EXPECT_EQ(storage.notes().get_notes_count(), 2);

    // A version-7 program opens it (it only writes its own version) and
    // stores a note: the triggers in the file record it all the same, and
    // the next upgrade keeps the journal and its identity.
    storage.config().set_config_value("DB_VERSION", "7");
    db_->execute_script("REPLACE INTO notes VALUES ('n3', 'Still', 'nb1', 1, x'21')");
    storage.check_version();
    EXPECT_EQ(mark().token, first.token);
    EXPECT_EQ(changed_since(first.position), (std::set<std::string>{"note:n3", "notes-of:nb1", "notes-of:nb3"}));
}

}  // namespace
}  // namespace larkbox::storage
