// What `larkbox sync` says and ends with when a run does not get everything:
// notes the service fails, a network that goes away, rate limits.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "support/process.h"
#include "sync_accounts.h"
#include "sync_runs.h"

namespace larkbox::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int notes_waiting_status = 3;

// The message of the last line a run printed, without time and level.
std::string last_line(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    std::string line = trimmed.substr(trimmed.rfind('\n') + 1);
    const auto level_end = line.find(" | ", line.find(" | ") + 3);
    return level_end == std::string::npos ? line : line.substr(level_end + 3);
}

TEST(SyncOutcome, NotesThatFailCountAsWaitingAndTheRunEndsWithItsOwnStatus) {
    Backup backup({.notes = 5});
    backup.service.set_faults(json{{"note_faults", {{"n0001", "system_error"}, {"n0003", "malformed_reply"}}}}.dump());
    ProcessResult r = backup.sync();
    EXPECT_EQ(r.exit_code, notes_waiting_status) << r.err;
    EXPECT_EQ(last_line(r.err),
              "2 of 5 notes could not be downloaded; they stay queued and the next sync tries them again.")
        << r.err;
    EXPECT_TRUE(contains(r.err, "Updated or added notes: 3\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "notes_queued=5, updated_or_added_notebooks=1, updated_or_added_notes=3,")) << r.err;
    EXPECT_FALSE(contains(r.err, "Synchronization completed!")) << r.err;
    EXPECT_EQ(queued_note_guids(backup.database), (std::set<std::string>{"n0001", "n0003"}));

    backup.service.set_faults("{}");
    r = backup.sync();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(last_line(r.err), "Synchronization completed!") << r.err;
    EXPECT_TRUE(contains(r.err, "Updated or added notes: 2\n")) << r.err;
    EXPECT_TRUE(queued_note_guids(backup.database).empty());
}

TEST(SyncOutcome, AFirstSyncSaysNothingStoredWasRemovedForDeletionsItNeverHeld) {
    {
        // The generated history deletes tasks and reminders before this
        // backup ever saw them; the counts name only what left the backup.
        TempDir dir;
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
        EXPECT_FALSE(contains(r.err, "Expunged reminders")) << r.err;
    }
    Backup backup({.notes = 1});
    ProcessResult r = backup.sync();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    backup.service.edit(json{{"action", "expunge"}, {"kind", "note"}, {"guid", "n0000"}});
    r = backup.sync();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Expunged notes: 1\n")) << r.err;
    EXPECT_TRUE(stored_note_guids(backup.database).empty());
}

}  // namespace
}  // namespace larkbox::test
