// `larkbox sync` when things go wrong: killed at random moments, notes that
// keep failing, a rate limit part way, and edits between runs. Every case
// ends with a database equal to a clean full sync of the same account.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "database_snapshot.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "sync_accounts.h"

namespace larkbox::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A generated account on the stand-in and databases bound to it.
class GeneratedAccount {
public:
    // The dump path lies in `dir`, which must therefore be declared before `service`.
    explicit GeneratedAccount(std::vector<std::string> service_args)
        : service(with_dump(std::move(service_args), dir.path() / "account.json")) {}

    // Each database of a test needs its own name, since they share one folder. They are bound to
    // the same service, which makes their contents comparable.
    std::filesystem::path new_database(const std::string& name) const {
        const auto path = dir.path() / name;
        init_database(service, path);
        return path;
    }

    ProcessOptions options() const {
        ProcessOptions options;
        options.env = service.env();
        options.timeout = 300s;
        return options;
    }

    std::vector<std::string> sync_args(const std::filesystem::path& database,
                                       std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"sync", "-d", database.string(), "--include-tasks"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    ProcessResult sync(const std::filesystem::path& database, std::vector<std::string> extra = {}) const {
        return run_larkbox(sync_args(database, std::move(extra)), options());
    }

    // The account as the service started with it (account_json.h format).
    json fixture() const {
        std::ifstream in(dir.path() / "account.json");
        return json::parse(in);
    }

    // A database synced from scratch now: what every other one must equal.
    json clean_full_sync(const std::string& name) const {
        // Reflects the account as it is at the time of the call, including edits made so far. It
        // also adds to the service's recorded requests, so tests check their call counts before
        // calling it.
        const auto database = new_database(name);
        const ProcessResult r = sync(database);
        // An ASSERT would not compile here, because it returns without a value from a function
        // that has to return one.
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return database_snapshot(database);
    }

    TempDir dir;
    FakeService service;

private:
    static std::vector<std::string> with_dump(std::vector<std::string> args, const std::filesystem::path& dump) {
        args.insert(args.end(), {"--dump-account", dump.string()});
        return args;
    }
};

// Runs larkbox and sends `signal` after `delay`; false when it ended before.
bool interrupt_after(const std::vector<std::string>& args, const ProcessOptions& options,
                     std::chrono::milliseconds delay, int signal) {
    // Forks by itself because the signal must hit a run in progress. Both output streams are
    // discarded: callers judge the run by its database.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        std::vector<std::string> argv = {LARKBOX_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        exec_child(argv, options);
    }
    const auto deadline = Clock::now() + delay;
    int status = 0;
    while (Clock::now() < deadline) {
        // The run was faster than the delay and is now reaped. Returning here also avoids
        // signalling a pid that no longer belongs to it.
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(5ms);
    }
    ::kill(pid, signal);
    const auto give_up = Clock::now() + 60s;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        // SIGKILL is the last resort after 60 s, and the loop goes on until the child is reaped.
        // For a SIGINT run this still counts as a failure, because the check below then sees the
        // wrong signal.
        if (Clock::now() > give_up) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(10ms);
    }
    if (signal == SIGINT) {
        // Status 1 after the abort; the bare signal only before the handler is in place.
        EXPECT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 1 : WTERMSIG(status) == SIGINT);
    }
    return true;
}

TEST(SyncReliability, KilledAtRandomMomentsThenRunAgainEqualsACleanFullSync) {
    // Small chunks and a little latency stretch every phase: chunks, the
    // download and the task sync all take a noticeable part of the run.
    const GeneratedAccount account(
        {"--generate-notes", "120", "--seed", "21", "--resource-percent", "5", "--latency-ms", "5"});
    const auto start = Clock::now();
    const json reference = account.clean_full_sync("reference.db");
    const auto full_run = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto database = account.new_database("interrupted.db");
    const std::vector<std::string> args = account.sync_args(database, {"--max-chunk-results", "10"});
    int interrupted = 0;
    for (int round = 0; round < 6; ++round) {
        // Kills within the first half of a full run (which also made the
        // database), so the first one always lands; each later run resumes
        // further on, so kills reach the download and the task sync as well.
        // The first kill comes early on purpose: on a loaded machine a run
        // can take a fraction of the reference's time, and a test that never
        // interrupts anything proves nothing.
        const auto shortest = full_run.count() / 20;
        const auto delay = std::chrono::milliseconds(
            round == 0 ? shortest
                       : std::uniform_int_distribution<std::int64_t>(shortest, full_run.count() / 2)(random));
        interrupted += interrupt_after(args, account.options(), delay, round % 3 == 2 ? SIGINT : SIGKILL);
    }
    EXPECT_GT(interrupted, 0);

    const ProcessResult last = run_larkbox(args, account.options());
    ASSERT_EQ(last.exit_code, 0) << last.err;
    const json result = database_snapshot(database);
    EXPECT_EQ(first_difference(reference, result), "");
    EXPECT_EQ(queued_note_guids(database).size(), 0u);
}

TEST(SyncReliability, FailingNotesStayQueuedAndTheNextRunFetchesThem) {
    const GeneratedAccount account({"--generate-notes", "30", "--seed", "8", "--resource-percent", "10"});
    const json notes = account.fixture()["notes"];
    const std::string reset = notes[3]["guid"], malformed = notes[11]["guid"], broken = notes[20]["guid"];
    account.service.set_faults(
        json{{"note_faults", {{reset, "reset"}, {malformed, "malformed_reply"}, {broken, "system_error"}}}}.dump());
    const auto database = account.new_database("larkbox.db");

    ProcessResult r = account.sync(database, {"--network-retry-count", "1"});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_EQ(queued_note_guids(database), (std::set<std::string>{reset, malformed, broken}));
    for (const std::string& guid : {reset, malformed, broken}) {
        const std::string title = [&] {
            for (const json& n : notes)
                if (n["guid"] == guid) return n["title"].get<std::string>();
            return std::string();
        }();
        EXPECT_TRUE(contains(r.err, "Note '" + title + "' will be skipped for this run")) << guid << "\n" << r.err;
    }

    account.service.set_faults("{}");
    account.service.clear_requests();
    r = account.sync(database);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_calls(account.service, "getNote"), 3);
    EXPECT_TRUE(queued_note_guids(database).empty());
    EXPECT_EQ(first_difference(account.clean_full_sync("reference.db"), database_snapshot(database)), "");
}

TEST(SyncReliability, RateLimitPartWayKeepsWhatWasStored) {
    const GeneratedAccount account({"--generate-notes", "20", "--seed", "9", "--resource-percent", "0"});
    // The limit sets in after seven downloads have been served.
    account.service.set_faults(R"({"rate_limit": {"method": "getNote", "seconds": 65, "after": 7}})");
    const auto database = account.new_database("larkbox.db");

    // A single worker downloads one note at a time, which makes the number stored before the limit
    // exact. With several, other downloads could be under way at that moment.
    ProcessResult r = account.sync(database, {"--max-download-workers", "1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "Rate limit reached. Restart program in 01:05.")) << r.err;
    // The seven served notes must already be in the database when the run fails, so the next run
    // does not have to start over.
    EXPECT_EQ(stored_note_guids(database).size(), 7u);

    account.service.set_faults("{}");
    r = account.sync(database);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(first_difference(account.clean_full_sync("reference.db"), database_snapshot(database)), "");
}

TEST(SyncReliability, SecondSyncFetchesOnlyWhatChangedAndEqualsAFullSync) {
    const GeneratedAccount account({"--generate-notes", "40", "--seed", "12", "--resource-percent", "10"});
    const json fixture = account.fixture();
    const json& notes = fixture["notes"];
    const auto database = account.new_database("larkbox.db");
    ProcessResult r = account.sync(database);
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const json tasks = account.service.tasks()["tasks"];
    const std::string some_task = tasks.begin().key();
    const json& shared = fixture["linked_notebooks"][0];
    account.service.edit(json::array({
        {{"action", "change"}, {"kind", "note"}, {"guid", notes[0]["guid"]}, {"set", {{"title", "Renamed"}}}},
        {{"action", "change"},
         {"kind", "note"},
         {"guid", notes[1]["guid"]},
         {"set", {{"notebookGuid", fixture["notebooks"][1]["guid"]}}}},
        {{"action", "trash"}, {"kind", "note"}, {"guid", notes[2]["guid"]}},
        {{"action", "expunge"}, {"kind", "note"}, {"guid", notes[3]["guid"]}},
        {{"action", "add"}, {"kind", "note"}, {"count", 2}, {"seed", 3}},
        {{"action", "add"}, {"kind", "notebook"}, {"notebook", {{"name", "Later"}, {"stack", "New stack"}}}},
        {{"action", "change"},
         {"kind", "notebook"},
         {"guid", fixture["notebooks"][0]["guid"]},
         {"set", {{"stack", "Moved stack"}}}},
        {{"action", "expunge"}, {"kind", "linked_notebook"}, {"guid", shared["guid"]}},
        {{"action", "add"}, {"kind", "task"}, {"task", {{"note", notes[5]["guid"]}, {"label", "Call back"}}}},
        {{"action", "delete"}, {"kind", "task"}, {"id", some_task}},
    }));
    account.service.clear_requests();

    r = account.sync(database);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_calls(account.service, "getNote"), 5) << "renamed, moved, trashed and two added notes";
    const std::set<std::string> stored = stored_note_guids(database);
    EXPECT_FALSE(stored.count(notes[3]["guid"]));
    for (const json& n : shared["notes"]) EXPECT_FALSE(stored.count(n["guid"])) << "notes of the expunged share";
    std::set<std::string> service_tasks, stored_tasks;
    // Kept in locals: a range-for over a member of a temporary reads freed memory.
    const json service_state = account.service.tasks();
    const json stored_state = database_snapshot(database);
    for (const auto& [id, task] : service_state["tasks"].items()) service_tasks.insert(id);
    for (const auto& [id, row] : stored_state["tasks"].items()) stored_tasks.insert(id);
    EXPECT_EQ(stored_tasks, service_tasks);

    EXPECT_EQ(first_difference(account.clean_full_sync("reference.db"), database_snapshot(database)), "");
}

}  // namespace
}  // namespace larkbox::test
