// larkbox manage verify against the stand-in: the service's note counts
// beside the backup's, notebook by notebook, and an exit status that says
// whether they agree.
#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

// Compares the note counts of a service with those of a backup through the console text and exit
// status of manage verify. The VerifiedBackup fixture loads this account into the service, signs
// in and syncs once, so each test begins with both sides equal. A test then causes a difference
// with edit or set_faults and runs verify again. Table rows are passed through squeezed first, so
// that expectations do not depend on column widths.
const std::string account = std::string(LARKBOX_TEST_DATA_DIR) + "/fake-service/account.json";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text with every run of spaces made one, so that rows read as words.
std::string squeezed(const std::string& text) {
    // Drops a space when the last character kept is also a space: "Inbox   1  1" becomes "Inbox 1
    // 1". Line breaks are kept, so an expected row ending in "\n" also says that nothing follows
    // it.
    std::string out;
    for (const char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

struct VerifiedBackup : ::testing::Test {
    void SetUp() override {
        options.env = service.env();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // backup that was never completed.
        ASSERT_EQ(run_larkbox({"init-db", "-d", db.string(), "--token", service.token()}, options).exit_code, 0);
        const ProcessResult sync = run_larkbox({"sync", "-d", db.string()}, options);
        ASSERT_EQ(sync.exit_code, 0) << sync.err;
    }
    // Shares options with SetUp, so verify talks to the same service that the backup was made
    // from.
    ProcessResult verify() const { return run_larkbox({"manage", "verify", "-d", db.string()}, options); }
    ProcessResult sync() const { return run_larkbox({"sync", "-d", db.string()}, options); }

    FakeService service{{"--account", account}};
    TempDir dir;
    std::filesystem::path db = dir / "larkbox.db";
    ProcessOptions options;
};

TEST_F(VerifiedBackup, ACompleteBackupAgreesNotebookByNotebookTrashIncluded) {
    const ProcessResult r = verify();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The numbers follow the header: on the service, in the backup, still queued. Trash has no
    // queued column. Because each row ends in "\n", a "<- differs" mark after the numbers would
    // break the match.
    for (const char* line : {"INFO | Notebook Service Backup Queued\n", "INFO | Inbox 1 1 0\n",
                             "INFO | Work notes 2 2 0\n", "INFO | Recipes (linked) 2 2 0\n", "INFO | Trash 1 1\n",
                             "INFO | The backup holds every note the service counts.\n"})
        EXPECT_TRUE(contains(squeezed(r.err), line)) << line << "\n" << r.err;
    EXPECT_FALSE(contains(r.err, "single notebook")) << r.err;
}

TEST_F(VerifiedBackup, EachKindOfDifferenceEndsWithTheMismatchStatusUntilASyncMendsIt) {
    struct Case {
        const char* name;
        // Held as a function so that the difference is made when its turn comes, and not while the
        // table is being built.
        std::function<void()> cause;
        std::string shown;
    };
    const Case cases[] = {
        {"notes added on the service",
         [&] {
             // Two notes join the two already there and no sync follows, so the service counts 4,
             // the backup 2, and nothing is queued.
             service.edit({{"action", "add"}, {"kind", "note"}, {"count", 2}, {"notebookGuid", "nb-work"}});
         },
         "INFO | Work notes 4 2 0 <- differs\n"},
        {"a note that could not be downloaded",
         [&] {
             // The note has to change first: a note that is already up to date would give the next
             // sync nothing to download.
             service.edit({{"action", "change"},
                           {"kind", "note"},
                           {"guid", "note-plain"},
                           {"set", {{"title", "Plain, changed"}}}});
             // The fault must be in place before the sync. The sync then learns of the change but
             // cannot fetch the note, which leaves it queued: 1 on the service, 0 in the backup, 1
             // queued.
             service.set_faults(R"({"note_faults": {"note-plain": "system_error"}})");
             (void)sync();
         },
         "INFO | Inbox 1 0 1 <- differs\n"},
        {"a linked notebook that cannot be opened",
         [&] { service.set_faults(R"({"inaccessible_linked_notebook": "ln-recipes"})"); },
         "WARNING | Linked notebook Shared recipes: not accessible; its notes could not be counted.\n"},
    };
    for (const Case& c : cases) {
        c.cause();
        const ProcessResult r = verify();
        EXPECT_EQ(r.exit_code, 4) << c.name << "\n" << r.err;
        EXPECT_TRUE(contains(squeezed(r.err), c.shown)) << c.name << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, "CRITICAL | The backup and the service count different notes")) << r.err;
        // Faults go first, or the sync would run into them again. The sync then closes the gap,
        // and the second verify confirms it, so the next case starts with both sides equal.
        service.set_faults("{}");
        ASSERT_EQ(sync().exit_code, 0) << c.name;
        const ProcessResult after = verify();
        EXPECT_EQ(after.exit_code, 0) << c.name << "\n" << after.err;
    }
}

TEST_F(VerifiedBackup, AConsumerKeyThatSeesOneNotebookIsNoticed) {
    // The two faults together leave the service showing one notebook. The warning comes in
    // addition to the mismatch status, not in its place.
    service.set_faults(R"({"single_notebook_counts": true, "unlisted_linked_notebook": "ln-recipes"})");
    const ProcessResult r = verify();
    EXPECT_TRUE(contains(r.err, "WARNING | The service shows this sign-in a single notebook")) << r.err;
    EXPECT_EQ(r.exit_code, 4) << r.err;
}

}  // namespace
}  // namespace larkbox::test
