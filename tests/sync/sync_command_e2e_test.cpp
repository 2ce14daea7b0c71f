// `larkbox sync` as a user runs it, against the stand-in service: a full
// backup, the second run, another user's token, a rate limit, notes that
// keep failing, and Ctrl-C in the middle of the download.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "service/ca_bundle.h"
#include "storage/note_blob.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/sqlite_db.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/service_environment.h"
#include "support/temp_dir.h"
#include "sync/evernote_client_sync.h"
#include "sync_accounts.h"

namespace larkbox::test {
namespace {

using namespace std::chrono_literals;

// The account file is written into dir while service is being built, so dir has to stay declared
// before service, and likewise before database, whose path comes from it.
struct BackedUpAccount {
    explicit BackedUpAccount(const AccountShape& shape)
        : service(
              {"--account", write_account(make_account(shape), dir.path()).string(), "--extra-user", "someone-else"}) {
        init_database(service, database);
    }

    // Runs the real program to its end, with the extra arguments placed after the database. The
    // method is const because a run changes the database file and the service, not this object.
    ProcessResult sync(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"sync", "-d", database.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        ProcessOptions options;
        options.env = service.env();
        options.timeout = 180s;
        return run_larkbox(args, options);
    }

    TempDir dir;
    FakeService service;
    std::filesystem::path database = dir / "larkbox.db";
};

// Covers one account in two runs: the first has to store everything, the second has to find
// nothing to do.
TEST(SyncCommand, FullBackupThenNothingNewWithBlobsAsTheCodecWritesThem) {
    BackedUpAccount setup({.notes = 5, .body_size = 20000, .linked_notebooks = 1, .linked_notes = 2});
    ProcessResult r = setup.sync({"--token", setup.service.token()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "token_override=True")) << r.err;
    EXPECT_FALSE(contains(r.err, setup.service.token())) << "the token was logged";
    // Five own notes and two shared ones make 7; the own notebook and the shared one make the 2
    // notebooks of the summary.
    EXPECT_TRUE(contains(r.err, "Downloading 7 note(s)..."));
    EXPECT_TRUE(contains(r.err, "Sync summary: notes_queued=7, updated_or_added_notebooks=2, "
                                "updated_or_added_notes=7,"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "Synchronization completed!"));
    EXPECT_EQ(stored_note_guids(setup.database).size(), 7u);
    EXPECT_NE(config_value(setup.database, "USN"), "0");

    // The blobs written from the workers hold the notes the service holds,
    // and Python's own lzma and pickle modules read them.
    auto db = storage::SqliteConnection::open_existing(setup.database);
    storage::Statement rows(db, "SELECT guid, raw_note FROM notes");
    // This has to exist before the client is used, since it points clients in this process at the
    // fake service.
    const ServiceEnvironment environment(setup.service);
    sync::EvernoteClientSync client("evernote", setup.service.token(), 1, service::get_cafile_path(false), 1);
    int checked = 0;
    while (rows.step()) {
        const auto blob = rows.blob(1);
        const auto note = storage::decode_note_blob(blob);
        ASSERT_TRUE(note) << rows.text(0);
        EXPECT_EQ(note->guid, rows.text(0));
        // The client works with the own account, so just the own notes are compared field by field
        // with what the service returns. The shared note's blob is still decoded and its guid
        // checked.
        if (note->notebookGuid == "nb-own") {
            EXPECT_EQ(*note, client.get_note(note->guid)) << note->guid;
        }
        // The first row goes on to the Python check and later rows stop here. The increment comes
        // before the jump, so checked still ends at 7.
        if (checked++ > 0) continue;
        const auto blob_file = setup.dir / "blob.xz";
        // The temporary stream closes with this statement, so Python finds the whole blob on disk.
        std::ofstream(blob_file, std::ios::binary)
            .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
        const ProcessResult python =
            run_process({PYTHON3_EXECUTABLE, std::string(LARKBOX_TEST_DATA_DIR) + "/storage/read_pickle_blob.py",
                         blob_file.string()});
        ASSERT_EQ(python.exit_code, 0) << python.err;
        const auto read = nlohmann::json::parse(python.out);
        EXPECT_EQ(read["class"], "Note");
        EXPECT_EQ(read["state"]["guid"], note->guid);
    }
    EXPECT_EQ(checked, 7);
    // A shared notebook is kept under the stack of the share, not the sharer's.
    const auto shared = storage::SqliteStorage(setup.database).notebooks().get_notebook_by_linked_guid("ln-0");
    EXPECT_EQ(shared.stack, "From friends");

    // The comparison above fetched notes itself; without clearing, those getNote calls would be
    // counted against the second run.
    setup.service.clear_requests();
    r = setup.sync();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "token_override=False"));
    EXPECT_TRUE(contains(r.err, "User notebooks are up to date, nothing to sync!")) << r.err;
    EXPECT_TRUE(contains(r.err, "0 note(s) to download..."));
    EXPECT_EQ(count_calls(setup.service, "getNote"), 0);
    // With nothing new the program does not ask for a single chunk, so it must have settled this
    // before reading any changes.
    EXPECT_EQ(count_calls(setup.service, "getFilteredSyncChunk"), 0);
}

TEST(SyncCommand, AnotherUsersTokenChangesNothing) {
    BackedUpAccount setup({.notes = 2});
    // The whole file is kept as bytes, so the comparison at the end notices a change in any table,
    // not just in the notes.
    const std::string before = read_file(setup.database);
    const ProcessResult r = setup.sync({"--token", setup.service.token_for("someone-else")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "Current user of this database is larkbox-user, not someone-else! Each user must "
                                "use a different database file."))
        << r.err;
    EXPECT_EQ(read_file(setup.database), before);
}

TEST(SyncCommand, RateLimitAbortsKeepsWhatWasStoredAndTheNextRunFinishes) {
    BackedUpAccount setup({.notes = 6});
    // The fault strikes a single getNote call. Its 754 seconds are 12 minutes and 34 seconds, the
    // 12:34 in the message below.
    setup.service.set_faults(R"({"rate_limit": {"method": "getNote", "seconds": 754, "times": 1}})");
    ProcessResult r = setup.sync({"--max-download-workers", "1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "Aborting, please wait...")) << r.err;
    EXPECT_TRUE(contains(r.err, "Rate limit reached. Restart program in 12:34.")) << r.err;
    // How many notes were stored before the abort is left open, but each of the six has to be
    // either stored or queued: none may be lost.
    EXPECT_EQ(queued_note_guids(setup.database).size() + stored_note_guids(setup.database).size(), 6u);
    EXPECT_FALSE(queued_note_guids(setup.database).empty());

    setup.service.set_faults("{}");
    r = setup.sync();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stored_note_guids(setup.database).size(), 6u);
}

TEST(SyncCommand, NotesThatKeepFailingAreSkippedAndStayQueued) {
    BackedUpAccount setup({.notes = 2});
    setup.service.set_faults(R"({"malformed_reply": "getNote"})");
    ProcessResult r = setup.sync();
    // Notes that fail give exit code 3, unlike the 1 of an aborted run, so a caller can tell a
    // finished run with skipped notes from one that stopped.
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_TRUE(contains(r.err, "Failed to download note [n0000] after 5 attempts!")) << r.err;
    EXPECT_TRUE(contains(r.err, "Note 'Note n0001' will be skipped for this run and retried during the next sync."));
    // Two notes with five attempts each; the first note's failure does not keep the second from
    // being tried.
    EXPECT_EQ(count_calls(setup.service, "getNote"), 10);
    EXPECT_EQ(queued_note_guids(setup.database).size(), 2u);

    setup.service.set_faults(R"({"system_error": "getNote"})");
    r = setup.sync();
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_TRUE(contains(r.err, "Remote server returned system error (INTERNAL_ERROR - ")) << r.err;
    EXPECT_EQ(queued_note_guids(setup.database).size(), 2u);

    setup.service.set_faults("{}");
    r = setup.sync();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The notebooks count as up to date although two notes are missing: the queue is kept in the
    // database, apart from the sync position, so the notes are downloaded without being listed by
    // the service again.
    EXPECT_TRUE(contains(r.err, "User notebooks are up to date, nothing to sync!"));
    EXPECT_TRUE(contains(r.err, "Downloading 2 note(s)..."));
    EXPECT_EQ(stored_note_guids(setup.database).size(), 2u);
}

// Starts larkbox with its standard error in a file, so the test can watch
// the run and signal it midway.
pid_t start_larkbox(const std::vector<std::string>& args, const FakeService& service,
                    const std::filesystem::path& err_file) {
    // The parent returns at once with the child's id, or -1 if fork failed, which the caller
    // checks. The child has to be collected later with wait_exit.
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Both streams share one open file and therefore one write offset, so neither overwrites
        // what the other wrote.
        dup2(fd, STDERR_FILENO);
        dup2(fd, STDOUT_FILENO);
        ProcessOptions options;
        options.env = service.env();
        std::vector<std::string> argv = {LARKBOX_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        exec_child(argv, options);
    }
    return pid;
}

// Polls up to 1200 times with 100 ms between, about two minutes. The result is the exit code, -1
// if a signal ended the process, or -2 if it had to be killed here.
int wait_exit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 1200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
    // A killed child still has to be waited for, or it would remain as a zombie.
    waitpid(pid, &status, 0);
    return -2;
}

TEST(SyncCommand, InterruptDuringDownloadAbortsInOrderAndKeepsStoredNotes) {
    // Thirty notes of 400000 bytes, fetched by one worker, stretch the download so that the signal
    // can arrive before its end.
    BackedUpAccount setup({.notes = 30, .body_size = 400000});
    const auto log = setup.dir / "sync.log";
    const pid_t pid =
        start_larkbox({"sync", "-d", setup.database.string(), "--max-download-workers", "1"}, setup.service, log);
    ASSERT_GT(pid, 0);
    // Signal once the download is under way.
    for (int i = 0; i < 600 && !contains(read_file(log), "Downloading 30 note(s)..."); ++i)
        std::this_thread::sleep_for(50ms);
    // The awaited line is logged as the download starts; the pause moves the signal in among the
    // notes. The loop above gives up after about 30 seconds and goes on even if the line did not
    // appear.
    std::this_thread::sleep_for(300ms);
    kill(pid, SIGINT);
    // A process killed by SIGINT would give -1 here. The 1 shows that the program caught the
    // signal and ended by itself.
    EXPECT_EQ(wait_exit(pid), 1);
    const std::string text = read_file(log);
    EXPECT_TRUE(contains(text, "Aborting, please wait...")) << text;
    EXPECT_TRUE(contains(text, "Interrupted by user.")) << text;
    const auto stored = stored_note_guids(setup.database);
    // Fewer than 30 stored notes proves that the interrupt came before the download was done;
    // otherwise the rest of the test would show nothing.
    EXPECT_LT(stored.size(), 30u);
    EXPECT_EQ(stored.size() + queued_note_guids(setup.database).size(), 30u);

    const ProcessResult r = setup.sync();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The next run fetches just the remainder: with 12 notes stored it would announce 18.
    EXPECT_TRUE(contains(r.err, "Downloading " + std::to_string(30 - stored.size()) + " note(s)...")) << r.err;
    EXPECT_EQ(stored_note_guids(setup.database).size(), 30u);
}

}  // namespace
}  // namespace larkbox::test
