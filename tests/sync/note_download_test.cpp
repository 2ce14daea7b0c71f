// The download pool and the budget against the stand-in service, in process:
// slices, the budget with notes larger than it, stopping waiting workers,
// and the clients each thread keeps.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "common/progress.h"
#include "service/ca_bundle.h"
#include "storage/note_storage.h"
#include "storage/xz_stream.h"
#include "support/temp_dir.h"
#include "sync/note_synchronizer.h"
#include "sync_accounts.h"

namespace larkbox::test {
namespace {

using namespace std::chrono_literals;

constexpr int MB = 1024 * 1024;

TEST(NoteDownload, TwoThousandFiveHundredNotesGoThroughThreeSlices) {
    SyncFixture fixture({.notes = 2500});
    sync::EvernoteClientSync client = fixture.client();
    sync::NoteSynchronizer synchronizer(client, storage::SqliteStorage(fixture.database), 5, 256, false);
    auto bars = std::make_shared<std::ostringstream>();
    const auto previous = set_progress_output_provider([bars] { return bars; });
    synchronizer.sync();
    set_progress_output_provider(previous);

    EXPECT_EQ(stored_note_guids(fixture.database).size(), 2500u);
    EXPECT_TRUE(queued_note_guids(fixture.database).empty());
    EXPECT_EQ(count_calls(fixture.service, "getNote"), 2500);
    EXPECT_EQ(synchronizer.counters().notes_queued, 2500);
    EXPECT_NE(bars->str().find("2500/2500"), std::string::npos) << bars->str().substr(0, 400);
}

TEST(NoteDownload, NotesLargerThanTheBudgetStillAllArriveOnePerWorkerAtMost) {
    SyncFixture fixture({.notes = 4, .body_size = 3 * MB});
    sync::EvernoteClientSync client = fixture.client();
    const int workers = 2;
    sync::NoteSynchronizer synchronizer(client, storage::SqliteStorage(fixture.database), workers, 1, false);
    synchronizer.sync();

    EXPECT_EQ(stored_note_guids(fixture.database).size(), 4u);
    const auto& budget = synchronizer.note_worker().memory_manager();
    EXPECT_EQ(budget.memory(), 0);
    EXPECT_GE(budget.peak_memory(), 3 * MB);
    EXPECT_LE(budget.peak_memory(), workers * (3 * MB + 4096)) << "more than one note per worker was held";
    // An encoder for 3 MB takes tens of MB: with a budget of 1 MB they run one at a time.
    const auto one_encoder = static_cast<std::int64_t>(storage::xz_encoder_memory(3 * MB + 4096));
    EXPECT_GE(budget.peak_encoder_memory(), static_cast<std::int64_t>(storage::xz_encoder_memory(3 * MB)));
    EXPECT_LE(budget.peak_encoder_memory(), one_encoder) << "encoders ran side by side beyond the budget";
}

// Each worker would start a note larger than the whole budget; only one is
// in memory at a time, the others wait before their download.
TEST(NoteDownload, NotesLargerThanTheBudgetAreInMemoryOneAtATime) {
    SyncFixture fixture({.notes = 5, .body_size = 3 * MB});
    sync::EvernoteClientSync client = fixture.client();
    sync::NoteSynchronizer synchronizer(client, storage::SqliteStorage(fixture.database), 3, 1, false);
    synchronizer.sync();

    EXPECT_EQ(stored_note_guids(fixture.database).size(), 5u);
    const auto& budget = synchronizer.note_worker().memory_manager();
    EXPECT_EQ(budget.memory(), 0);
    EXPECT_GE(budget.peak_memory(), 3 * MB);
    EXPECT_LE(budget.peak_memory(), 3 * MB + 4096) << "two notes larger than the budget were held at once";
}

// A run that resumes the queue of an earlier one has no chunk of those notes:
// their sizes come from the queue itself.
TEST(NoteDownload, NotesLargerThanTheBudgetQueuedByAnEarlierRunAreInMemoryOneAtATime) {
    SyncFixture fixture({.notes = 5, .body_size = 3 * MB});
    {
        sync::EvernoteClientSync client = fixture.client();
        sync::NoteSynchronizer(client, storage::SqliteStorage(fixture.database), 3, 1, false).sync();
    }
    const storage::SqliteStorage storage(fixture.database);
    const auto stored = stored_note_guids(fixture.database);
    ASSERT_EQ(stored.size(), 5u);
    // As a corrupt blob is handled: the note waits for download again.
    storage.db()->execute_script("UPDATE notes SET raw_note = NULL, is_active = NULL");
    const auto queue = storage.notes().get_notes_for_sync();
    ASSERT_EQ(queue.size(), 5u);
    for (const auto& note : queue) EXPECT_GE(note.size.value_or(0), 3 * MB) << note.guid;

    sync::EvernoteClientSync client = fixture.client();
    sync::NoteSynchronizer synchronizer(client, storage::SqliteStorage(fixture.database), 3, 1, false);
    synchronizer.sync();
    EXPECT_EQ(stored_note_guids(fixture.database).size(), 5u);
    const auto& budget = synchronizer.note_worker().memory_manager();
    EXPECT_GE(budget.peak_memory(), 3 * MB);
    EXPECT_LE(budget.peak_memory(), 3 * MB + 4096) << "two notes larger than the budget were held at once";
}

TEST(NoteDownload, StoppingWakesWorkersWaitingForRoomWithoutDownloading) {
    SyncFixture fixture({.notes = 2});
    sync::NoteClientWorker worker(fixture.service.token(), "evernote", 2, 200, 1, service::get_cafile_path(false));
    evernote::edam::Note big;
    big.__set_contentLength(2 * MB);
    worker.memory_manager().add_note_size(big);

    std::vector<std::future<sync::DownloadedNote>> waiting;
    for (const char* guid : {"n0000", "n0001"})
        waiting.push_back(std::async(std::launch::async, [&worker, guid] { return worker(guid, std::nullopt); }));
    for (auto& job : waiting) ASSERT_EQ(job.wait_for(300ms), std::future_status::timeout);

    worker.request_stop();
    worker.memory_manager().reset_memory();
    for (auto& job : waiting) {
        ASSERT_EQ(job.wait_for(10s), std::future_status::ready);
        EXPECT_THROW(job.get(), sync::WorkerStoppedError);
    }
    EXPECT_EQ(count_calls(fixture.service, "getNote"), 0);
}

TEST(NoteDownload, EachThreadKeepsOneClientPerShardAndToken) {
    SyncFixture fixture({.notes = 12, .linked_notebooks = 2, .linked_notes = 6});
    sync::EvernoteClientSync client = fixture.client();
    sync::NoteSynchronizer synchronizer(client, storage::SqliteStorage(fixture.database), 3, 256, false);
    synchronizer.sync();
    EXPECT_EQ(stored_note_guids(fixture.database).size(), 24u);

    const auto by_thread = synchronizer.note_worker().client_ids_by_thread();
    ASSERT_FALSE(by_thread.empty());
    EXPECT_LE(by_thread.size(), 3u);
    std::set<std::string> shards_seen;
    for (const auto& ids : by_thread) {
        EXPECT_LE(ids.size(), 3u);
        std::set<std::string> shards;
        for (const auto& id : ids) {
            // Own notes use the account's token with no shard; shared ones
            // start with their shard's name.
            const std::string shard = id.rfind("s2", 0) == 0 ? "s2" : id.rfind("s3", 0) == 0 ? "s3" : "";
            if (shard.empty()) {
                EXPECT_EQ(id, fixture.service.token());
            }
            EXPECT_TRUE(shards.insert(shard).second) << "two clients for one shard in one thread";
            shards_seen.insert(shard);
        }
    }
    EXPECT_EQ(shards_seen, (std::set<std::string>{"", "s2", "s3"}));
    // Tags of a shared notebook are asked for at most once per thread and notebook.
    EXPECT_LE(count_calls(fixture.service, "authenticateToSharedNotebook"), 2);
}

}  // namespace
}  // namespace larkbox::test
