// `larkbox sync` against a service that misbehaves in the ways a backup has
// to survive: closed shares, failed updates, stops during long waits, event
// streams that never end or nest without end, paging that does not
// advance, far-off task times and two runs on one database.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "common/errors.h"
#include "service/event_stream_request.h"
#include "storage/note_storage.h"
#include "storage/sqlite_storage.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"
#include "sync_accounts.h"
#include "sync_runs.h"

namespace larkbox::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// --- linked notebooks that can no longer be opened ---------------------------

TEST(SyncFaults, AClosedOrUnlistedShareIsSkippedAndEverythingElseIsBackedUp) {
    // fault is the key given to set_faults with "ln-0" as its value, and warning is the text that
    // must then appear exactly once in the run's output.
    struct Case {
        const char* name;
        const char* fault;
        const char* warning;
    };
    // The first two faults must read the same to the user. The third warning carries only the
    // guid, without the share's name.
    const Case cases[] = {
        {"inaccessible", "inaccessible_linked_notebook", "Linked notebook 'Shared 0' [ln-0] is not accessible"},
        {"refused", "refused_linked_notebook", "Linked notebook 'Shared 0' [ln-0] is not accessible"},
        {"unlisted", "unlisted_linked_notebook", "Linked notebook [ln-0] is no longer listed by the service"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own backup, so neither the queue nor the faults of one case carry
        // over to the next.
        Backup backup({.notes = 2, .linked_notebooks = 1, .linked_notes = 2});
        // The first run leaves one note of the share queued.
        backup.service.set_faults(json{{"note_faults", {{"l0-000", "system_error"}}}}.dump());
        // Two own notes and l0-001 get through and l0-000 fails, so three of the four notes are
        // stored and the run ends with 3, the status for notes still waiting.
        ProcessResult r = backup.sync();
        ASSERT_EQ(r.exit_code, 3) << r.err;
        ASSERT_EQ(queued_note_guids(backup.database), (std::set<std::string>{"l0-000"}));

        // This replaces the whole set of faults, so the note fault of the first run is gone. From
        // here on l0-000 stays queued only because its share cannot be opened.
        backup.service.set_faults(json{{c.fault, "ln-0"}}.dump());
        backup.service.edit(json{{"action", "add"}, {"kind", "note"}, {"count", 1}, {"seed", 4}});
        r = backup.sync();
        EXPECT_EQ(r.exit_code, 3) << "the share's note still waits\n" << r.err;
        EXPECT_EQ(occurrences(r.err, c.warning), 1u) << r.err;
        EXPECT_TRUE(contains(r.err, "stay queued for a later sync")) << r.err;
        // Two own notes, l0-001 from the first run and the note just added make four. A share that
        // stopped the whole run would leave three.
        EXPECT_EQ(stored_note_guids(backup.database).size(), 4u) << "the new note of the account is stored";
        EXPECT_EQ(queued_note_guids(backup.database), (std::set<std::string>{"l0-000"}));

        // Open again: the queued note comes in.
        backup.service.set_faults("{}");
        r = backup.sync();
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(queued_note_guids(backup.database).empty());
    }
}

// --- the last good copy --------------------------------------------------------

TEST(SyncFaults, AFailedUpdateKeepsTheLastGoodCopyForExportAndCheck) {
    Backup backup({.notes = 3});
    ProcessResult r = backup.sync();
    ASSERT_EQ(r.exit_code, 0) << r.err;

    // The change has to reach the sync while the download fails: n0001 is then queued for its new
    // version and the database still holds the old one.
    backup.service.edit(
        json{{"action", "change"}, {"kind", "note"}, {"guid", "n0001"}, {"set", {{"title", "Renamed"}}}});
    backup.service.set_faults(json{{"note_faults", {{"n0001", "system_error"}}}}.dump());
    r = backup.sync();
    ASSERT_EQ(r.exit_code, 3) << r.err;
    ASSERT_EQ(queued_note_guids(backup.database), (std::set<std::string>{"n0001"}));

    // The note whose update is queued must be counted and checked like the other two, so both
    // numbers stay at 3 and the check ends with 0.
    const ProcessResult check = run_larkbox({"manage", "check", "-d", backup.database.string()}, backup.options());
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_TRUE(contains(check.err, "Notes: 3")) << check.err;
    EXPECT_TRUE(contains(check.err, "Checked notes: 3")) << check.err;

    const auto out = backup.dir / "out";
    const ProcessResult exported =
        run_larkbox({"export", "-d", backup.database.string(), "--single-notes", out.string()}, backup.options());
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    // The service already calls the note "Renamed". The old title in this message shows that the
    // export works from the stored copy and says that it is out of date.
    EXPECT_TRUE(contains(exported.err, "Note 'Note n0001' [n0001] is waiting for its update to download"))
        << exported.err;
    // Files are counted at any depth below the output directory, so the test does not depend on
    // how the export lays out its folders. Three files mean that the outdated note was written
    // too.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
        if (entry.path().extension() == ".enex") ++files;
    EXPECT_EQ(files, 3u);

    // The update arrives: the old copy makes way for it.
    backup.service.set_faults("{}");
    r = backup.sync();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const storage::NoteStorage notes = storage::SqliteStorage(backup.database).notes();
    std::vector<std::string> titles;
    for (const auto& note : notes.iter_notes("nb-own")) titles.push_back(note.title);
    // The comparison includes the order, which is by title: by guid, "Renamed" (n0001) would stand
    // between the other two.
    EXPECT_EQ(titles, (std::vector<std::string>{"Note n0000", "Note n0002", "Renamed"}));
    EXPECT_EQ(notes.get_notes_count(true), 3);
}

// --- stopping ------------------------------------------------------------------

TEST(SyncFaults, CtrlCDuringLongRetryWaitsEndsTheRunInSeconds) {
    Backup backup({.notes = 4});
    // Every download loses its connection; the default 50 retries with
    // growing waits would keep the workers busy for hours.
    backup.service.set_faults(
        json{{"note_faults", {{"n0000", "reset"}, {"n0001", "reset"}, {"n0002", "reset"}, {"n0003", "reset"}}}}.dump());
    BackgroundRun run(backup.sync_args(), backup.options(), backup.dir / "err.txt");
    // Twelve calls for four notes mean that at least one note is on its third attempt, so the
    // signal arrives when the run is already retrying and not while it starts.
    ASSERT_TRUE(wait_until([&] { return count_calls(backup.service, "getNote") >= 12; }, 60s));
    run.signal(SIGINT);
    const auto status = run.wait(20s);
    // An empty status means that the process did not end in time. This has to be an ASSERT,
    // because the next line dereferences the value.
    ASSERT_TRUE(status.has_value()) << "still running 20 s after Ctrl-C\n" << run.err();
    EXPECT_EQ(*status, 1) << run.err();
    EXPECT_TRUE(contains(run.err(), "Interrupted by user")) << run.err();
}

TEST(SyncFaults, ARateLimitWhileOtherDownloadsRetryEndsTheRunInSeconds) {
    Backup backup({.notes = 4});
    // n0003 has no fault of its own, so its download can meet the rate limit while the other three
    // are busy with lost connections.
    backup.service.set_faults(json{{"note_faults", {{"n0000", "reset"}, {"n0001", "reset"}, {"n0002", "reset"}}},
                                   {"rate_limit", {{"method", "getNote"}, {"seconds", 65}}}}
                                  .dump());
    // The 30 s allowed are less than the 65 s of the limit, so a run that sat the limit out would
    // not pass. In the message 65 s reads as 01:05.
    const ProcessResult r = backup.sync({}, 30s);
    EXPECT_EQ(r.exit_code, 1) << "still retrying after the rate limit\n" << r.err;
    EXPECT_TRUE(contains(r.err, "Rate limit reached. Restart program in 01:05.")) << r.err;
}

TEST(SyncFaults, CtrlCWhileTheEventStreamSendsAnEndlessLineEndsTheRun) {
    Backup backup({.notes = 1});
    // A line without an end never completes an event, so the stop has to be noticed in the middle
    // of receiving and cannot wait for the next event.
    backup.service.set_faults(R"({"event_stream": "endless_line"})");
    BackgroundRun run(backup.sync_args({"--include-tasks"}), backup.options(), backup.dir / "err.txt");
    ASSERT_TRUE(wait_until([&] { return contains(run.err(), "Syncing tasks..."); }, 60s)) << run.err();
    // The message only marks the start of the task phase. The extra second lets the run get into
    // reading the stream before the signal is sent.
    std::this_thread::sleep_for(1s);
    run.signal(SIGINT);
    const auto status = run.wait(20s);
    ASSERT_TRUE(status.has_value()) << "still running 20 s after Ctrl-C\n" << run.err();
    EXPECT_EQ(*status, 1) << run.err();
    EXPECT_TRUE(contains(run.err(), "Interrupted by user")) << run.err();
}

// --- the event stream ------------------------------------------------------------

TEST(SyncFaults, ADeeplyNestedEventIsSkippedWithAWarning) {
    Backup backup({.notes = 1});
    // This ordinary task is the control: updated_or_added_tasks=1 below shows that only the nested
    // item is dropped and that the rest of the stream is still stored.
    backup.service.edit(json{{"action", "add"}, {"kind", "task"}, {"task", {{"note", "n0000"}, {"label", "Keep"}}}});
    backup.service.set_faults(R"({"event_stream": {"deep_item": 100000}})");
    const ProcessResult r = backup.sync({"--include-tasks"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "nests deeper than")) << r.err;
    EXPECT_TRUE(contains(r.err, "updated_or_added_tasks=1")) << r.err;
}

// This test calls the stream reader directly instead of running the program, so that it can set an
// idle limit of 2 s.
TEST(SyncFaults, AStreamOfCommentsOnlyEndsAfterTheEventIdleLimit) {
    SyncFixture fixture({.notes = 1});
    fixture.service.set_faults(R"({"event_stream": "comments_only"})");
    sync::EvernoteClientSync client = fixture.client();
    // The token has to be fetched first, because it is dereferenced below without a check.
    client.refresh_jwt_token();
    service::EventStreamRequest request;
    request.url = service::EvernoteClient::sync_events_url(0, "c-1");
    request.headers = {{"Authorization", "Bearer " + *client.jwt_token()}};
    request.cafile = fixture.service.ca_file();
    // Comment lines keep bytes arriving but are not events. A limit on silence alone would never
    // trigger here, so this one has to measure the time without an event.
    request.event_idle_timeout = 2s;
    int events = 0;
    EXPECT_THROW(service::stream_server_sent_events(request,
                                                    [&](const service::ServerSentEvent&) {
                                                        ++events;
                                                        return true;
                                                    }),
                 ConnectionError);
    // Comments must not reach the callback, not even as empty events.
    EXPECT_EQ(events, 0);
}

// --- the task position -----------------------------------------------------------

TEST(SyncFaults, TasksOfOneMomentSplitAcrossBatchesSurviveAStreamThatEndsEarly) {
    Backup backup({.notes = 1});
    json edits = json::array();
    // With ten items to a batch, the 15 tasks arrive as 10 and 5. The stream is dropped after the
    // first batch, so five tasks with the time 5000 remain unread.
    for (int i = 0; i < 15; ++i)  // batches hold ten items: the moment spans two
        edits.push_back({{"action", "add"},
                         {"kind", "task"},
                         {"updated", 5000},
                         {"task", {{"note", "n0000"}, {"label", "Task " + std::to_string(i)}}}});
    backup.service.edit(edits);
    backup.service.set_faults(R"({"event_stream": {"drop_after_batches": 1}})");
    ProcessResult r = backup.sync({"--include-tasks"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The saved position is where the next run starts reading. With 5001 saved here, the five
    // unread tasks would be passed over for good.
    EXPECT_EQ(config_value(backup.database, "last_connection_tasks"), "5000") << "not past a moment not yet read";

    backup.service.set_faults("{}");
    r = backup.sync({"--include-tasks"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    storage::Statement count(storage::SqliteConnection::open_existing(backup.database), "SELECT COUNT(*) FROM tasks");
    count.step();
    // The second run starts at 5000 again and meets the first ten tasks once more. They must
    // replace their rows: 15 is right, 25 would mean duplicates.
    EXPECT_EQ(count.integer(0), 15);
    // Now the moment has been read completely, so the position may move one past it.
    EXPECT_EQ(config_value(backup.database, "last_connection_tasks"), "5001");
}

TEST(SyncFaults, TheLargestTaskTimeSaturatesThePosition) {
    Backup backup({.notes = 1});
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // The position normally becomes the last time plus one, as 5000 becomes 5001 in the test
    // above. For the largest 64-bit value that sum would overflow, which is undefined for signed
    // integers, so the position has to stay at the maximum.
    backup.service.edit(json{
        {"action", "add"}, {"kind", "task"}, {"updated", largest}, {"task", {{"note", "n0000"}, {"label", "Far"}}}});
    const ProcessResult r = backup.sync({"--include-tasks"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(config_value(backup.database, "last_connection_tasks"), std::to_string(largest));
}

// --- paging ----------------------------------------------------------------------

TEST(SyncFaults, AChunkThatDoesNotAdvanceEndsTheRunWithAClearError) {
    Backup backup({.notes = 3});
    backup.service.set_faults(R"({"stalled_sync_chunks": true})");
    const ProcessResult r = backup.sync({}, 60s);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "did not advance")) << r.err;
    // The stall must be recognised from the first reply. A second call would mean that the run had
    // asked for the same position again.
    EXPECT_EQ(count_calls(backup.service, "getFilteredSyncChunk"), 1);
}

// --- one operation per database ----------------------------------------------------

TEST(SyncFaults, TwoSyncsOnOneDatabaseRunOneAfterTheOther) {
    Backup backup({.notes = 12});
    const auto options = backup.options();
    // Another operation holds the database while both syncs start, so that
    // they meet whatever the speed of the machine.
    const std::string lock_file = std::filesystem::canonical(backup.database).string() + ".lock";
    // An flock belongs to the open file description, which child processes share. Without
    // O_CLOEXEC the two syncs started below would inherit it and keep the lock alive after the
    // close here, so both would wait for ever.
    const int held = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    BackgroundRun first(backup.sync_args({"--max-download-workers", "1"}), options, backup.dir / "first.txt");
    BackgroundRun second(backup.sync_args({"--max-download-workers", "1"}), options, backup.dir / "second.txt");
    const auto both_wait = [&] {
        return contains(first.err(), "Waiting for another operation on") &&
               contains(second.err(), "Waiting for another operation on");
    };
    // The result is kept and checked only after the close: a failing ASSERT returns at once and
    // would leave the lock held.
    const bool waited = wait_until(both_wait, 60s);
    ::close(held);
    ASSERT_TRUE(waited) << first.err() << second.err();
    ASSERT_EQ(first.wait(120s), std::optional<int>(0)) << first.err();
    ASSERT_EQ(second.wait(120s), std::optional<int>(0)) << second.err();
    // Both runs together make 12 calls. If the second had planned its downloads before the first
    // was done, there could be up to 24.
    EXPECT_EQ(count_calls(backup.service, "getNote"), 12) << "every note downloaded once";
    // Comparing two bools for inequality means that exactly one run found nothing to download.
    // Which of them gets the lock first is left open.
    EXPECT_NE(contains(first.err(), "0 note(s) to download..."), contains(second.err(), "0 note(s) to download..."))
        << "one of them found nothing left to do";
}

}  // namespace
}  // namespace larkbox::test
