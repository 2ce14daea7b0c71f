// A note with more resources than a stored note may hold: refused at
// download with one warning, never stored, so that no check finds it corrupt
// and queues it again.
#include <gtest/gtest.h>

#include "storage/note_blob.h"
#include "support/process.h"
#include "sync_accounts.h"

namespace larkbox::test {
namespace {

using nlohmann::json;

// The search resumes one character after each hit, not after the whole match, so overlapping hits
// count too: "aa" is found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(NoteLimits, ANoteWithTooManyResourcesIsRefusedAtDownloadWithOneWarningAndNeverStored) {
    TempDir dir;
    json account = make_account({.notes = 2});
    json crowded = {{"guid", "crowded"},
                    {"title", "Crowded"},
                    {"notebookGuid", "nb-own"},
                    {"usn", 10},
                    {"content", "<en-note>many</en-note>"},
                    {"resources", json::array()}};
    // The inclusive bound gives one resource more than the limit: i runs from 0 to 1000, which
    // makes the 1001 that the warning below reports.
    for (std::size_t i = 0; i <= storage::MAX_NOTE_RESOURCES; ++i)
        crowded["resources"].push_back(
            {{"guid", "r" + std::to_string(i)}, {"mime", "text/plain"}, {"body_text", "x" + std::to_string(i)}});
    account["notes"].push_back(crowded);
    FakeService service({"--account", write_account(account, dir.path()).string()});
    const auto database = dir / "larkbox.db";
    init_database(service, database);
    ProcessOptions options;
    options.env = service.env();

    const ProcessResult sync = run_larkbox({"sync", "-d", database.string()}, options);
    // Just exit code 1 is ruled out here; the test leaves open which other code a run with a
    // refused note ends with.
    EXPECT_NE(sync.exit_code, 1) << sync.err;
    // The expected warning holds the title once, so a count of one also shows that no second line
    // of the log names the note.
    EXPECT_EQ(occurrences(sync.err, "Crowded"), 1u) << sync.err;
    EXPECT_TRUE(contains(sync.err, "WARNING | Note 'Crowded' [crowded] has 1001 attachments, more than the 1000 a "
                                   "note can hold; it is not stored and stays queued."))
        << sync.err;
    EXPECT_FALSE(contains(sync.err, "ERROR")) << sync.err;
    EXPECT_EQ(stored_note_guids(database), (std::set<std::string>{"n0000", "n0001"}));

    const ProcessResult check = run_larkbox({"manage", "check", "--mark-corrupted", "-d", database.string()}, options);
    EXPECT_EQ(check.exit_code, 0) << check.err;
    EXPECT_FALSE(contains(check.err, "corrupt")) << check.err;
    // The note's row is still there without a blob, which is what the queue query selects, and the
    // check has neither removed it nor added another note to the queue.
    EXPECT_EQ(queued_note_guids(database), (std::set<std::string>{"crowded"}));
}

}  // namespace
}  // namespace larkbox::test
