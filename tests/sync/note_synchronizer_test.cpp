// What a run leaves in the database when the account changes between runs,
// when a shared notebook is out of reach, and when the service's history is
// shorter than the database's.
#include <gtest/gtest.h>

#include "storage/config_storage.h"
#include "storage/notebook_storage.h"
#include "storage/storage_errors.h"
#include "support/log_capture.h"
#include "sync/note_synchronizer.h"
#include "sync_accounts.h"

namespace larkbox::test {
namespace {

// Each call builds a new client and synchronizer, so the database is what one run hands to the
// next. The counters are copied after sync() has returned; if it throws, the caller's struct keeps
// its old values.
void run_sync(const SyncFixture& fixture, const std::filesystem::path& database,
              sync::SyncCounters* counters = nullptr) {
    sync::EvernoteClientSync client = fixture.client();
    sync::NoteSynchronizer synchronizer(client, storage::SqliteStorage(database), 2, 256, false);
    synchronizer.sync();
    if (counters) *counters = synchronizer.counters();
}

TEST(NoteSynchronizer, ExpungedLinkedNotebookTakesItsNotebookAndNotesAlong) {
    nlohmann::json account = make_account({.notes = 3, .linked_notebooks = 1, .linked_notes = 2});
    // The empty path makes this fixture create its own database. Its temporary folder holds that
    // file, so this fixture has to outlive the second one, which works on the same database.
    SyncFixture before(account, {});
    run_sync(before, before.database);
    ASSERT_EQ(stored_note_guids(before.database).size(), 5u);

    // The same account later: the share is gone and one own note expunged.
    account["linked_notebooks"] = nlohmann::json::array();
    // Index 1 is n0001. The expunge entries carry USNs 50 and 51, above the 2 to 4 of the own
    // notes, so they lie past the position the first run reached.
    account["notes"].erase(1);
    account["expunged"] = {{"linked_notebooks", {{{"guid", "ln-0"}, {"usn", 50}}}},
                           {"notes", {{{"guid", "n0001"}, {"usn", 51}}}}};
    // Passing an existing path skips init-db: the new service meets the database as the first run
    // left it.
    SyncFixture after(account, before.database);
    sync::SyncCounters counters;
    run_sync(after, before.database, &counters);

    EXPECT_EQ(stored_note_guids(before.database), (std::set<std::string>{"n0000", "n0002"}));
    EXPECT_TRUE(queued_note_guids(before.database).empty());
    const auto notebooks = storage::SqliteStorage(before.database).notebooks();
    EXPECT_THROW(notebooks.get_notebook_by_linked_guid("ln-0"), LinkedNotebookNotFoundError);
    std::set<std::string> left;
    for (const auto& notebook : notebooks.iter_notebooks()) left.insert(notebook.guid);
    EXPECT_EQ(left, std::set<std::string>{"nb-own"});
    // What left the backup: the share's notebook and its two notes go with it.
    EXPECT_EQ(counters.expunged_linked_notebooks, 1);
    EXPECT_EQ(counters.expunged_notebooks, 1);
    // One own note, n0001, plus the share's l0-000 and l0-001.
    EXPECT_EQ(counters.expunged_notes, 3);
    EXPECT_EQ(config_value(before.database, "USN"), "51");
}

TEST(NoteSynchronizer, InaccessibleLinkedNotebookIsSkippedAndTheOthersSync) {
    SyncFixture fixture({.notes = 1, .linked_notebooks = 2, .linked_notes = 2});
    fixture.service.set_faults(R"({"inaccessible_linked_notebook": "ln-0"})");
    LogCapture log;
    run_sync(fixture, fixture.database);
    EXPECT_TRUE(log.contains("WARNING", "Linked notebook 'Shared 0' [ln-0] is not accessible, skipping..."));
    // Nothing of the first share is stored, while the own note and both notes of the second share
    // are: the fault on ln-0 did not end the run.
    EXPECT_EQ(stored_note_guids(fixture.database), (std::set<std::string>{"n0000", "l1-000", "l1-001"}));
}

TEST(NoteSynchronizer, StoredPositionBeyondTheServiceReadsTheAccountAgain) {
    SyncFixture fixture({.notes = 3});
    run_sync(fixture, fixture.database);
    const std::string remote_usn = config_value(fixture.database, "USN");
    // The three notes have USNs 2 to 4, so a stored position of 100000 is one this account cannot
    // have reached. The real value was read beforehand, to compare with at the end.
    storage::SqliteStorage(fixture.database).config().set_config_value(storage::CONFIG_USN, "100000");
    fixture.service.clear_requests();

    LogCapture log;
    run_sync(fixture, fixture.database);
    EXPECT_TRUE(log.contains("WARNING", "syncing the account from the start"));
    // The requests were cleared after the first run, so these three calls belong to the second:
    // every note is fetched again although the database already held it.
    EXPECT_EQ(count_calls(fixture.service, "getNote"), 3);
    EXPECT_EQ(config_value(fixture.database, "USN"), remote_usn);
}

}  // namespace
}  // namespace larkbox::test
