// What `larkbox sync` says and ends with when a run does not get everything:
// notes the service fails, a network that goes away, rate limits.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <csignal>

#include <fmt/format.h>

#include "storage/sqlite_db.h"
#include "storage/sqlite_storage.h"
#include "support/net.h"
#include "support/process.h"
#include "sync_accounts.h"
#include "sync_runs.h"

namespace larkbox::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Differs from 0 for a complete run and from 1, which these tests expect when a run is cut short
// by a signal, a rate limit or a lost service.
constexpr int notes_waiting_status = 3;

// The message of the last line a run printed, without time and level.
std::string last_line(const std::string& text) {
    // Trailing newlines go first, otherwise the search for the last newline would find the final
    // one and return an empty line.
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    // For text of a single line rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // taken.
    std::string line = trimmed.substr(trimmed.rfind('\n') + 1);
    // The inner search finds the first separator and the outer one the second, so "12:00 | INFO |
    // Done" gives "Done". Without any separator npos + 3 wraps to 2, the outer search finds
    // nothing either and the line is returned whole.
    const auto level_end = line.find(" | ", line.find(" | ") + 3);
    return level_end == std::string::npos ? line : line.substr(level_end + 3);
}

TEST(SyncOutcome, NotesThatFailCountAsWaitingAndTheRunEndsWithItsOwnStatus) {
    Backup backup({.notes = 5});
    // One note fails with an error from the service and the other with a reply that cannot be
    // read. Both have to end up in the same count and in the same queue.
    backup.service.set_faults(json{{"note_faults", {{"n0001", "system_error"}, {"n0003", "malformed_reply"}}}}.dump());
    ProcessResult r = backup.sync();
    EXPECT_EQ(r.exit_code, notes_waiting_status) << r.err;
    EXPECT_EQ(last_line(r.err),
              "2 of 5 notes could not be downloaded; they stay queued and the next sync tries them again.")
        << r.err;
    // The newline belongs to the expected text: without it, a count such as 30 would match as
    // well.
    EXPECT_TRUE(contains(r.err, "Updated or added notes: 3\n")) << r.err;
    // notes_queued counts what the run set out to fetch: 5 queued, of which 3 were stored and 2
    // failed.
    EXPECT_TRUE(contains(r.err, "notes_queued=5, updated_or_added_notebooks=1, updated_or_added_notes=3,")) << r.err;
    EXPECT_FALSE(contains(r.err, "Synchronization completed!")) << r.err;
    EXPECT_EQ(queued_note_guids(backup.database), (std::set<std::string>{"n0001", "n0003"}));

    backup.service.set_faults("{}");
    r = backup.sync();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(last_line(r.err), "Synchronization completed!") << r.err;
    // Only the two notes left in the queue are fetched now. A 5 here would mean that the stored
    // ones were downloaded again.
    EXPECT_TRUE(contains(r.err, "Updated or added notes: 2\n")) << r.err;
    EXPECT_TRUE(queued_note_guids(backup.database).empty());
}

TEST(SyncOutcome, AFirstSyncSaysNothingStoredWasRemovedForDeletionsItNeverHeld) {
    {
        // The generated history deletes tasks and reminders before this
        // backup ever saw them; the counts name only what left the backup.
        TempDir dir;
        // The fixed seed gives the same history on every run, so the deletions this case relies on
        // are always there.
        const FakeService service({"--generate-notes", "10", "--seed", "3"});
        init_database(service, dir / "larkbox.db");
        ProcessOptions options;
        options.env = service.env();
        options.timeout = 120s;
        const ProcessResult r = run_larkbox({"sync", "-d", (dir / "larkbox.db").string(), "--include-tasks"}, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "deletion(s) of items this backup never held; nothing stored was removed for "
                                    "them."))
            << r.err;
        // No reminder was stored before this first sync, so a line about expunged reminders would
        // claim a removal that did not happen.
        EXPECT_FALSE(contains(r.err, "Expunged reminders")) << r.err;
    }
    // The opposite case: this note is stored first and expunged afterwards, so here the count has
    // to appear.
    Backup backup({.notes = 1});
    ProcessResult r = backup.sync();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    backup.service.edit(json{{"action", "expunge"}, {"kind", "note"}, {"guid", "n0000"}});
    r = backup.sync();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Expunged notes: 1\n")) << r.err;
    EXPECT_TRUE(stored_note_guids(backup.database).empty());
}

TEST(SyncOutcome, NotesThatKeepFailingGoLastWithOneAttemptEachAndAreNamed) {
    Backup backup({.notes = 3});
    backup.service.set_faults(json{{"note_faults", {{"n0001", "malformed_reply"}}}}.dump());
    const auto attempts_on = [&](const std::string& guid) {
        std::size_t count = 0;
        // Requests without a note guid yield "" and match nothing. The comparison is evaluated
        // before the +=, so each match adds one.
        for (const json& request : backup.service.requests()) count += request.value("note_guid", "") == guid;
        return count;
    };
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        // The request log grows over all runs, so it is emptied to make the five attempts below
        // those of this run alone.
        backup.service.clear_requests();
        const ProcessResult r = backup.sync({"--max-download-workers", "1"});
        EXPECT_EQ(r.exit_code, notes_waiting_status) << r.err;
        EXPECT_EQ(attempts_on("n0001"), 5u);
        // Comparing with run == 3 checks both directions: the warning must be missing in the first
        // two runs and present in the third.
        EXPECT_EQ(contains(r.err, "Note 'Note n0001' [n0001] has failed to download in 3 sync runs in a row"), run == 3)
            << r.err;
    }
    // New notes come first; the note that keeps failing gets one attempt, last.
    backup.service.edit(json{{"action", "add"}, {"kind", "note"}, {"count", 2}, {"seed", 6}});
    backup.service.clear_requests();
    // With a single worker the downloads follow one another, so the order in the request log is
    // the order in which the run chose the notes.
    const ProcessResult r = backup.sync({"--max-download-workers", "1"});
    EXPECT_EQ(r.exit_code, notes_waiting_status) << r.err;
    EXPECT_EQ(attempts_on("n0001"), 1u);
    EXPECT_TRUE(contains(r.err, "Failed to download note [n0001] after 1 attempt!")) << r.err;
    EXPECT_TRUE(contains(r.err, "has failed to download in 4 sync runs in a row")) << r.err;
    std::vector<std::string> order;
    for (const json& request : backup.service.requests())
        if (request.contains("note_guid")) order.push_back(request["note_guid"]);
    // Two new notes with one request each and a single attempt for n0001 make three. The ASSERT
    // also protects back(), which is undefined on an empty vector.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.back(), "n0001");

    // Once it downloads, its count is gone.
    backup.service.set_faults("{}");
    EXPECT_EQ(backup.sync().exit_code, 0);
    storage::SqliteStorage storage(backup.database);
    storage::Statement count(storage.db(), "SELECT COUNT(*) FROM note_failures");
    ASSERT_TRUE(count.step());
    // An empty table, and not just a count of zero in a row, is expected after success, so a later
    // failure starts counting from one again.
    EXPECT_EQ(count.integer(0), 0);
}

// --- a service that cannot be reached -------------------------------------------

TEST(SyncOutcome, AServiceThatRefusesEndsTheRunAfterTheGiveUpTimeWithOneSentence) {
    Backup backup({.notes = 2});
    ProcessOptions options = backup.options(30s);
    // Nothing is expected to listen on this port, so connections are refused at once and the run's
    // time goes into its waits between attempts.
    const std::string dead = "127.0.0.1:" + std::to_string(free_loopback_port());
    options.env["LARKBOX_SERVICE_HOST"] = dead;
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult r = run_larkbox(backup.sync_args({"--give-up-after", "2"}), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the default 50 retries were waited out";
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // The total of 51 is the first attempt plus the default 50 retries, so the first retry is
    // announced as attempt 2.
    EXPECT_TRUE(contains(r.err, "INFO | Connection to " + dead + " refused (POST https://" + dead +
                                    "/edam/user failed); trying again in 0.5 s (attempt 2 of 51)"))
        << r.err;
    // rfind with position 0 looks only at the start of the string, so a result of 0 means that the
    // last line begins with this text.
    EXPECT_EQ(last_line(r.err).rfind("The service could not be reached for 2 s (Connection to " + dead + " refused", 0),
              0u)
        << r.err;
    // The very first call already fails, before any note could be queued, hence 0 notes.
    EXPECT_TRUE(contains(last_line(r.err), "everything stored so far is kept and 0 notes stay queued. Check the "
                                           "network connection"))
        << r.err;
}

TEST(SyncOutcome, AServiceThatGoesAwayMidRunKeepsWhatWasStoredAndSaysWhatWaits) {
    // mode selects how the service disappears, and reason is the part of the closing sentence that
    // has to name the cause.
    struct Case {
        const char* mode;
        const char* reason;
    };
    // The 2 s in the second reason match the --give-up-after 2 passed below, so the two have to be
    // changed together.
    const Case cases[] = {{"refuse", "Empty reply from server"}, {"silent", "nothing received for 2 s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Backup backup({.notes = 8});
        // Sign-in, paging and three notes get through; then nothing does.
        backup.service.set_faults(json{{"unreachable", {{"mode", c.mode}, {"after", 7}}}}.dump());
        const auto started = std::chrono::steady_clock::now();
        const ProcessResult r = backup.sync({"--give-up-after", "2", "--max-download-workers", "1"}, 60s);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const std::size_t stored = stored_note_guids(backup.database).size();
        const std::size_t waiting = queued_note_guids(backup.database).size();
        EXPECT_GT(stored, 0u) << r.err;
        // How the eight notes split is left open. What matters is that each one is either stored
        // or queued and none is lost between the two.
        EXPECT_EQ(stored + waiting, 8u);
        EXPECT_TRUE(contains(last_line(r.err), c.reason)) << r.err;
        // The number comes from the database, so the closing sentence is checked against what
        // really waits there.
        EXPECT_TRUE(contains(last_line(r.err),
                             fmt::format("everything stored so far is kept and {} notes stay queued", waiting)))
            << r.err;

        backup.service.set_faults("{}");
        EXPECT_EQ(backup.sync().exit_code, 0);
        EXPECT_EQ(stored_note_guids(backup.database).size(), 8u);
    }
}

TEST(SyncOutcome, SigtermAndSighupStopARunThatWaitsOnASilentServiceInSeconds) {
    for (const int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        Backup backup({.notes = 2});
        backup.service.set_faults(json{{"unreachable", {{"mode", "silent"}}}}.dump());
        // Giving up would take 600 s, far more than the 10 s allowed below, so only the signal can
        // end the run in time.
        BackgroundRun run(backup.sync_args({"--give-up-after", "600"}), backup.options(), backup.dir / "err.txt");
        // Waiting for a request that was met with silence makes sure that the signal finds the run
        // inside a blocked call and not still starting.
        ASSERT_TRUE(wait_until(
            [&] {
                for (const json& request : backup.service.requests())
                    if (request.value("fault", "") == "silent") return true;
                return false;
            },
            30s));
        run.signal(signal_number);
        const auto status = run.wait(10s);
        ASSERT_TRUE(status.has_value()) << "still running 10 s after the signal\n" << run.err();
        EXPECT_EQ(*status, 1) << run.err();
        EXPECT_TRUE(contains(run.err(), "Interrupted by user")) << run.err();
    }
}

// --- rate limits --------------------------------------------------------------

TEST(SyncOutcome, WaitOnRateLimitWaitsTheTimeGivenThenGoesOnWithinItsBound) {
    Backup backup({.notes = 4});
    // The first getNote passes, the second is limited once and the rest pass again, so the run
    // waits a single time, and the 2 s show as 0:02.
    backup.service.set_faults(
        json{{"rate_limit", {{"method", "getNote"}, {"seconds", 2}, {"after", 1}, {"times", 1}}}}.dump());
    ProcessResult r = backup.sync({"--wait-on-rate-limit", "--max-download-workers", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Rate limit reached; going on in 0:02 (Ctrl-C stops the wait)")) << r.err;
    EXPECT_EQ(stored_note_guids(backup.database).size(), 4u);

    // A wait beyond the run's bound ends it as without the flag.
    backup.service.edit(json{{"action", "add"}, {"kind", "note"}, {"count", 1}, {"seed", 5}});
    // 125 s exceed the bound of 60 s given below, so the run has to end at once and name the time
    // as 02:05.
    backup.service.set_faults(json{{"rate_limit", {{"method", "getNote"}, {"seconds", 125}}}}.dump());
    // The 30 s allowed are shorter than both the limit and the bound, so a run that waited for
    // either of them would fail the test.
    r = backup.sync({"--wait-on-rate-limit", "--max-rate-limit-wait", "60"}, 30s);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "02:05")) << r.err;
}

TEST(SyncOutcome, CtrlCEndsARateLimitWait) {
    Backup backup({.notes = 2});
    backup.service.set_faults(json{{"rate_limit", {{"method", "getNote"}, {"seconds", 600}}}}.dump());
    BackgroundRun run(backup.sync_args({"--wait-on-rate-limit"}), backup.options(), backup.dir / "err.txt");
    // The message is printed when the wait begins, so the signal is sent during it. 600 s show as
    // 10:00, which the default bound has to permit because no other is passed.
    ASSERT_TRUE(wait_until([&] { return contains(run.err(), "Rate limit reached; going on in 10:00"); }, 30s))
        << run.err();
    run.signal(SIGINT);
    const auto status = run.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still waiting 10 s after Ctrl-C\n" << run.err();
    EXPECT_EQ(*status, 1) << run.err();
    EXPECT_TRUE(contains(run.err(), "Interrupted by user")) << run.err();
}

}  // namespace
}  // namespace larkbox::test
