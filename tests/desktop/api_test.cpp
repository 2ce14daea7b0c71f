/*
 * Drives the desktop bridge over temporary home and data folders, with fake operations that record
 * what they were given. Operations such as sync and export run as tasks on runner_, so a test
 * starts one, calls wait_idle, and then reads calls_, the settings file or the log lines queued
 * for the page. Failures are injected through function members that the fakes call after
 * recording. A second fixture adds a small backup database, because searches go through the real
 * implementation. Tests use both the methods of Api and its call(), which takes a method name and
 * JSON arguments.
 */
#include "desktop/api.h"

#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/open_database.h"
#include "app/operations.h"
#include "common/config.h"
#include "common/errors.h"
#include "common/interrupt.h"
#include "common/log.h"
#include "desktop/bridge_options.h"
#include "desktop/desktop_logging.h"
#include "desktop/openable_files.h"
#include "desktop/task_runner.h"
#include "export/pages/note_date_text.h"
#include "storage/config_storage.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "support/note_samples.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Comparing a whole answer with this also proves that it carries no further key, such as a warning
// or an error.
const json kOk = {{"ok", true}};

// What the fake operations saw.
struct Calls {
    // Held by record() while a fake writes, since tasks call the fakes from other threads. Tests
    // read the lists without it, which is sound only after wait_idle or after a call that does its
    // work before it returns.
    std::mutex mutex;
    std::vector<bool> sign_in_choices;
    std::vector<std::string> init_db_tokens;
    std::vector<std::string> reauth_tokens;
    std::vector<app::SyncArgs> syncs;
    std::vector<app::ExportArgs> exports;
    std::vector<std::vector<std::string>> commands;
    // This one goes the other way: the test fills it in and the fake compare_backup returns it.
    app::BackupComparison compare_backup_result;
};

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string before setenv replaces it, because the pointer from
        // getenv may not outlive that change. The fixture's members, api_ among them, are built
        // before SetUp runs, so a path with ~ has to be resolved against HOME at the time of the
        // call.
        const char* home = std::getenv("HOME");
        if (home) saved_home_ = home;
        ::setenv("HOME", home_.path().c_str(), 1);
        // Log lines of level info and above go into queues_, where log_has looks for them.
        LogRoot::instance().configure(LogLevel::info, {std::make_shared<QueueLogHandler>(queues_, LogLevel::info)});
    }
    void TearDown() override {
        // The order matters. Tasks that still run use calls_, the log and HOME, so they must end
        // first. Then the handler that writes into queues_ is taken out of the shared log root,
        // which outlives this fixture.
        runner_.wait_idle();
        LogRoot::instance().configure(LogLevel::warning, {});
        if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
    }

    // Builds the set of operations handed to Api. The lambdas capture this, so they see a failure
    // hook that a test sets after api_ was built; the fixture must outlive each Api that was given
    // them.
    AppCalls fake_calls() {
        AppCalls calls;
        calls.get_auth_token = [this](const SignInRequest&, bool ssl, const StopToken& stop) {
            // Recorded before the hook can throw, so a sign-in that fails still counts as an
            // attempt.
            record([&] { calls_.sign_in_choices.push_back(ssl); });
            if (sign_in_failure_) sign_in_failure_(ssl, stop);
            return std::string("S=s1:U=1:new-token");
        };
        calls.init_db = [this](const fs::path&, const SignInRequest&, const std::string& token, bool, bool,
                               const StopToken&) {
            record([&] { calls_.init_db_tokens.push_back(token); });
        };
        calls.reauth = [this](const fs::path&, const SignInRequest&, const std::string& token, bool) {
            record([&] { calls_.reauth_tokens.push_back(token); });
            // The token is already in reauth_tokens when this throws, as with a database that
            // belongs to another user.
            if (reauth_failure_) throw ProgramTerminatedError("Current user of this database does not match");
        };
        calls.sync = [this](const app::SyncArgs& args) {
            // Recorded before the failure hook runs, so a sync that is retried shows up twice,
            // once for each trust store.
            record([&] { calls_.syncs.push_back(args); });
            // The hook gets the trust store choice, so that it can fail for one store and pass for
            // the other, and the stop token, so that it can wait until it is stopped.
            if (sync_failure_) sync_failure_(args.connection.use_system_ssl_ca, args.stop);
            return sync::SyncOutcome{};
        };
        calls.export_notes = [this](const app::ExportArgs& args) { record([&] { calls_.exports.push_back(args); }); };
        // Searches read real database files: nothing about them is worth faking.
        calls.find_notes = real_app_calls().find_notes;
        calls.count_matches = real_app_calls().count_matches;
        calls.compare_backup = [this](const fs::path&, const app::ConnectionOptions&) {
            return calls_.compare_backup_result;
        };
        calls.run_command = [this](const std::vector<std::string>& argv) {
            record([&] { calls_.commands.push_back(argv); });
        };
        return calls;
    }

    template <typename F>
    void record(F&& f) {
        // Two tasks can run side by side, and an unguarded push_back from both would corrupt the
        // list.
        std::lock_guard lock(calls_.mutex);
        f();
    }

    json settings_file() const {
        std::ifstream in(data_.path() / "user_config.json");
        // Reads the file afresh on each call, so a check sees what is on disk and not what Api may
        // hold in memory. A missing or malformed file makes the parse throw, which fails the test.
        return json::parse(in);
    }
    void write_settings_file(const std::string& text) const {
        // The stream is a temporary: it is flushed and closed at the end of the statement, so the
        // next call on api_ finds the whole text. Earlier content is replaced.
        std::ofstream(data_.path() / "user_config.json") << text;
    }
    // Compares whole lines, level prefix included. Lines taken off the queue are moved into seen_,
    // so several lines can be asked for in whatever order, and a line found once is found again
    // until the test clears seen_.
    bool log_has(const std::string& line) {
        for (std::string& l : queues_.log.take_all()) {
            seen_.push_back(std::move(l));
        }
        return std::find(seen_.begin(), seen_.end(), line) != seen_.end();
    }

    test::TempDir home_;
    test::TempDir data_;
    std::optional<std::string> saved_home_;
    PageQueues queues_;
    // Declared after queues_, which it refers to, and before api_, which refers to it. Members are
    // built in this order and destroyed in reverse, so neither reference dangles.
    TaskRunner runner_{queues_, ConsoleStreams{}};
    Calls calls_;
    // Given the trust store choice and the stop of the call.
    std::function<void(bool, const StopToken&)> sign_in_failure_;
    // Called in the task's thread. Set it only while no sync runs; when it is null the fake sync
    // succeeds.
    std::function<void(bool, const StopToken&)> sync_failure_;
    bool reauth_failure_ = false;
    Api api_{runner_, data_.path(), fake_calls()};
    std::vector<std::string> seen_;
};

// Reading the settings also rewrites them: the token is missing from the answer and from the file
// afterwards, while the other keys stay as they were.
TEST_F(ApiTest, GetUserConfigDropsAStoredToken) {
    write_settings_file(R"({"token": "S=s1:secret", "outputDir": "/x", "theme": "dark"})");
    const json result = api_.get_user_config();
    EXPECT_EQ(result, (json{{"ok", true}, {"config", {{"outputDir", "/x"}, {"theme", "dark"}}}}));
    EXPECT_EQ(settings_file(), (json{{"outputDir", "/x"}, {"theme", "dark"}}));
}

// The merge is one level deep. The new scheduler object takes the place of the stored one, so its
// interval is gone, while keep, which the page did not send, survives.
TEST_F(ApiTest, SaveUserConfigReplacesTopLevelKeysAndNeverKeepsTheToken) {
    write_settings_file(R"({"token": "old", "scheduler": {"enabled": true, "interval": "6h"}, "keep": 1})");
    EXPECT_EQ(api_.save_user_config(json{{"token", "new"}, {"pageKey", "v"}, {"scheduler", {{"enabled", false}}}}),
              kOk);
    EXPECT_EQ(settings_file(), (json{{"keep", 1}, {"pageKey", "v"}, {"scheduler", {{"enabled", false}}}}));
}

// Covers a file that does not exist, then one that is not JSON. Neither is an error for the
// reader, and a save on top of the broken text leaves a valid file with just the new key.
TEST_F(ApiTest, BrokenOrMissingSettingsReadAsEmpty) {
    EXPECT_EQ(api_.get_user_config()["config"], json::object());
    write_settings_file("{not json");
    EXPECT_EQ(api_.get_user_config()["config"], json::object());
    api_.save_user_config(json{{"a", "\xC3\xA9"}});
    EXPECT_EQ(settings_file(), (json{{"a", "\xC3\xA9"}}));
    // Pins the exact bytes: two spaces of indent, no newline at the end, and the accented letter
    // as raw UTF-8 instead of an escape.
    EXPECT_EQ(test::read_file(data_.path() / "user_config.json"), "{\n  \"a\": \"\xC3\xA9\"\n}");
}

// A link is planted under a temporary name built from the process id. A writer that opened that
// name would follow the link and overwrite the file elsewhere, so the settings must arrive by
// another way.
TEST_F(ApiTest, SettingsAreWrittenOwnerOnlyNeverThroughAPlantedFile) {
    const fs::path settings = data_.path() / "user_config.json";
    std::ofstream(data_.path() / "elsewhere") << "keep";
    // Where a predictable temporary name would be.
    fs::create_symlink(data_.path() / "elsewhere", settings.string() + "." + std::to_string(::getpid()) + ".tmp");
    ASSERT_EQ(api_.save_user_config(json{{"theme", "dark"}}), kOk);
    EXPECT_EQ(settings_file(), (json{{"theme", "dark"}}));
    EXPECT_EQ(test::read_file(data_.path() / "elsewhere"), "keep");
    // The mask picks out the group and other bits; none of them may be set, whatever the owner's
    // bits are.
    EXPECT_EQ(fs::status(settings).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    // symlink_status does not follow links, so this tells a real file from a link that merely
    // leads to one.
    EXPECT_EQ(fs::symlink_status(settings).type(), fs::file_type::regular);
    // Counts names that start with the settings name and a dot, whatever the suffix, so a
    // temporary file under a different name would be noticed too.
    std::size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(data_.path()))
        leftovers += entry.path().filename().string().starts_with("user_config.json.") ? 1 : 0;
    EXPECT_EQ(leftovers, 1u) << "only the planted link";
}

// A save reads the file, merges its keys and writes the whole object back. If two saves
// overlapped, the later write would drop the key of the earlier one. The 8 threads save 10 keys
// each, numbered i * 10 + j from k0 to k79, so a file with fewer than 80 keys means a lost change.
TEST_F(ApiTest, ConcurrentSettingsChangesAreNotLost) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([this, i] {
            for (int j = 0; j < 10; ++j) api_.save_user_config(json{{"k" + std::to_string(i * 10 + j), j}});
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(settings_file().size(), 80u);
    for (const auto& entry : fs::directory_iterator(data_.path()))
        EXPECT_EQ(entry.path().filename(), "user_config.json") << "temporary file left behind";
}

// A bare name goes into the data folder and a leading ~ becomes HOME. A path that has a folder
// part stays as given, relative or absolute.
TEST_F(ApiTest, ResolvesDatabasePaths) {
    EXPECT_EQ(api_.resolve_database_path("mine.db"), data_.path() / "mine.db");
    EXPECT_EQ(api_.resolve_database_path("~/b/x.db"), home_.path() / "b" / "x.db");
    EXPECT_EQ(api_.resolve_database_path("sub/x.db"), fs::path("sub/x.db"));
    EXPECT_EQ(api_.resolve_database_path("/abs/x.db"), fs::path("/abs/x.db"));
}

// The hook fails only while the system store is in use. The first attempt therefore ends in a
// certificate error and the second, with the bundled list, succeeds; the choice that worked is
// then stored for later runs.
TEST_F(ApiTest, SyncRetriesOnceWithTheOtherTrustStoreAndRemembersIt) {
    sync_failure_ = [](bool ssl, const StopToken&) {
        if (ssl) throw TlsError("SSL certificate problem: unable to get local issuer certificate");
    };
    EXPECT_EQ(api_.sync(json{{"database", "a.db"}}), kOk);
    runner_.wait_idle();
    ASSERT_EQ(calls_.syncs.size(), 2u);
    EXPECT_TRUE(calls_.syncs[0].connection.use_system_ssl_ca);
    EXPECT_FALSE(calls_.syncs[1].connection.use_system_ssl_ca);
    EXPECT_EQ(calls_.syncs[0].database, data_.path() / "a.db");
    // The request names only the database, so this and the next three checks pin the defaults that
    // the bridge fills in.
    EXPECT_EQ(calls_.syncs[0].max_chunk_results, 50);
    EXPECT_EQ(calls_.syncs[0].max_download_workers, 4);
    EXPECT_EQ(calls_.syncs[0].download_cache_memory_limit, 256);
    EXPECT_EQ(calls_.syncs[0].connection.network_retry_count, 5);
    EXPECT_EQ(settings_file()["use_system_ssl_ca"], false);
    EXPECT_TRUE(log_has("WARNING: SSL certificate verification failed during sync with system/default CA mode. "
                        "Retrying once with bundled CA mode."));
    EXPECT_TRUE(
        log_has("INFO: SSL fallback succeeded during sync. Saved 'Use system SSL CA' = False for future runs."));
    EXPECT_TRUE(log_has("--- sync completed ---"));
}

// Both cases start from the bundled list. A failed handshake is no matter of certificates, so it
// gets one attempt; a verify error gets a second attempt with the system store, and when that
// fails as well a different closing message tells of both.
TEST_F(ApiTest, TrustStoreFallbackOnlyForCertificateFailures) {
    struct Case {
        const char* name;
        std::function<void(bool, const StopToken&)> failure;
        std::size_t attempts;
        std::string last_line;
    };
    const std::vector<Case> cases = {
        {"other TLS error", [](bool, const StopToken&) { throw TlsError("sslv3 alert handshake failure"); }, 1,
         "CRITICAL [sync]: No secure connection to the service could be made; check the network, or change "
         "\"Trust the system's certificate store first\", and retry. (Details: sslv3 alert handshake failure)"},
        {"both stores fail", [](bool, const StopToken&) { throw TlsError("certificate verify failed: CERTIFICATE_VERIFY_FAILED"); }, 2,
         "CRITICAL [sync]: SSL certificate verification failed with both CA modes. Tried the bundled CA list "
         "(cacert.pem) and the system/default CA store of OpenSSL. This usually means a local proxy, firewall, "
         "antivirus HTTPS inspection, or trust-store issue on this machine."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Safe to clear without the mutex: wait_idle in the previous round has let the sync task
        // end.
        calls_.syncs.clear();
        sync_failure_ = c.failure;
        api_.sync(json{{"use_system_ssl_ca", false}});
        runner_.wait_idle();
        EXPECT_EQ(calls_.syncs.size(), c.attempts);
        // The first attempt must honour the page's choice; the other store is only the fallback.
        EXPECT_FALSE(calls_.syncs.front().connection.use_system_ssl_ca);
        EXPECT_TRUE(log_has(c.last_line));
    }
    // No trust store choice was stored (the file holds only the failed attempts).
    EXPECT_FALSE(settings_file().contains("use_system_ssl_ca"));
    EXPECT_EQ(settings_file()["history"].begin()->at("last_attempt")["outcome"], "failed");
}

// Also shows how loosely typed values from the page are read: the text yes counts as true, the
// text 7 becomes the number 7, and 2.9 is cut to 2 for a whole-number option.
TEST_F(ApiTest, SyncTokenPrefersTokenOverOneOff) {
    api_.sync(json{{"token", ""}, {"token_one_off", "one-off"}, {"include_tasks", "yes"}, {"max_chunk_results", "7"}});
    api_.sync(json{{"token", "given"}, {"token_one_off", "one-off"}, {"max_download_workers", 2.9}});
    runner_.wait_idle();
    ASSERT_EQ(calls_.syncs.size(), 2u);
    // The two syncs are separate tasks and may be recorded in either order, so the entry is found
    // by its token and not by its position.
    const bool first_is_one_off = calls_.syncs[0].token == std::optional<std::string>("one-off");
    const app::SyncArgs& one_off = calls_.syncs[first_is_one_off ? 0 : 1];
    const app::SyncArgs& given = calls_.syncs[first_is_one_off ? 1 : 0];
    EXPECT_EQ(one_off.token, std::optional<std::string>("one-off"));
    EXPECT_TRUE(one_off.include_tasks);
    EXPECT_EQ(one_off.max_chunk_results, 7);
    EXPECT_EQ(given.token, std::optional<std::string>("given"));
    EXPECT_EQ(given.max_download_workers, 2);
}

// A token in the options goes to init_db as it is and sign_in_choices stays empty. The second run
// has to sign in, once, and hands on the token which that sign-in returned.
TEST_F(ApiTest, InitDbWithATokenMakesNoSignIn) {
    api_.init_db(json{{"token", "S=s1:U=1:given"}});
    runner_.wait_idle();
    EXPECT_TRUE(calls_.sign_in_choices.empty());
    EXPECT_EQ(calls_.init_db_tokens, std::vector<std::string>{"S=s1:U=1:given"});

    api_.init_db(json{{"token", ""}});
    runner_.wait_idle();
    EXPECT_EQ(calls_.sign_in_choices.size(), 1u);
    EXPECT_EQ(calls_.init_db_tokens.back(), "S=s1:U=1:new-token");
}

TEST_F(ApiTest, AuthorizeRefreshesAnExistingDatabaseOrCreatesIt) {
    // A new install: the one sign-in also creates the file, with its token.
    EXPECT_EQ(api_.authorize(json{{"database", "none.db"}}), (json{{"ok", true}, {"creating", true}}));
    runner_.wait_idle();
    EXPECT_TRUE(log_has("INFO: token acquired; creating the backup file " + (data_.path() / "none.db").string() + "."));
    EXPECT_TRUE(log_has("--- init-db completed ---"));
    EXPECT_TRUE(calls_.reauth_tokens.empty());
    EXPECT_EQ(calls_.sign_in_choices.size(), 1u) << "one sign-in for both steps";
    EXPECT_EQ(calls_.init_db_tokens, std::vector<std::string>{"S=s1:U=1:new-token"});

    // The fake reauth opens nothing, so it is enough that a file of this name exists; that alone
    // decides between refreshing and creating.
    std::ofstream(data_.path() / "mine.db") << "";
    EXPECT_EQ(api_.authorize(json{{"database", "mine.db"}}), kOk);
    // Checked without wait_idle: the refresh has happened by the time authorize returns.
    EXPECT_EQ(calls_.reauth_tokens, std::vector<std::string>{"S=s1:U=1:new-token"});
    EXPECT_TRUE(log_has("INFO: token refreshed in DB: " + (data_.path() / "mine.db").string()));

    // Another user's database: the sign-in still counts, nothing is refreshed.
    seen_.clear();
    reauth_failure_ = true;
    EXPECT_EQ(api_.authorize(json{{"database", "mine.db"}}), kOk);
    EXPECT_FALSE(log_has("INFO: token refreshed in DB: " + (data_.path() / "mine.db").string()));
    // Proves that log lines of this call did arrive, so the missing refreshed line above is not
    // just an empty queue.
    EXPECT_TRUE(log_has("INFO: authorize called"));

    // A failed sign-in answers in the page's words, the message folded into the details.
    struct Case {
        const char* message;
        const char* sentence_start;
    };
    // The second and third messages speak of command line options and build settings, which mean
    // nothing on the page. The first is plain already and has to stay at the start of the answer.
    for (const Case& c : {Case{"Authorization declined!", "Authorization declined!"},
                          Case{"This build of larkbox has no API key for Evernote. Give your own with --api-data "
                               "'key:secret', or build with -DLARKBOX_API_DATA_EVERNOTE=<scrambled pair>",
                               "This copy of Larkbox has no consumer key"},
                          Case{"Could not listen on 127.0.0.1:10577 for the OAuth callback; the port may be in use "
                               "(choose another with --oauth-port).",
                               "The sign-in cannot wait for the browser"}}) {
        SCOPED_TRACE(c.message);
        sign_in_failure_ = [&c](bool, const StopToken&) { throw ProgramTerminatedError(c.message); };
        const json result = api_.authorize(json::object());
        EXPECT_EQ(result["ok"], false);
        const std::string error = result.value("error", "");
        EXPECT_TRUE(error.starts_with(c.sentence_start)) << error;
        // Neither an option such as --oauth-port nor a build setting that starts with -D may be
        // left in what the user reads.
        EXPECT_EQ(error.find("--"), std::string::npos) << error;
        EXPECT_EQ(error.find("-D"), std::string::npos) << error;
    }
}

// Stop reaches a task and a sign-in that waits for the browser; each ends
// within moments, says what it kept, and the next task runs normally.
TEST_F(ApiTest, StopEndsTheRunningTaskOrSignIn) {
    // Set in the task's thread and polled by the test, hence atomic. The test must not press Stop
    // before the fake sync is running.
    std::atomic<bool> syncing = false;
    sync_failure_ = [&syncing](bool, const StopToken& stop) {
        syncing = true;
        while (true) {
            // The only way out of the loop: it throws once a stop was requested. A stop that never
            // reached this token would leave wait_idle waiting for good.
            stop.raise_if_requested();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    EXPECT_EQ(api_.call("stop_task", "sync")["ok"], false) << "nothing runs yet";
    api_.sync(json::object());
    while (!syncing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(api_.call("running_tasks", nullptr)["tasks"], json::array({"sync"}));
    EXPECT_EQ(api_.call("stop_task", "sync"), kOk);
    runner_.wait_idle();
    EXPECT_TRUE(log_has("--- sync stopped ---"));
    EXPECT_TRUE(log_has("INFO: " + stopped_text("sync")));
    // Checked before the next run, which logs this very line; later in the test its absence could
    // no longer be shown.
    EXPECT_FALSE(log_has("--- sync completed ---"));
    EXPECT_FALSE(interrupt_requested()) << "a Stop reaches its task only, never the whole process";

    // The task has ended, so nobody reads the hook while it is replaced. The second run shows that
    // the earlier stop does not carry over to a new task.
    sync_failure_ = nullptr;
    api_.sync(json::object());
    runner_.wait_idle();
    EXPECT_TRUE(log_has("--- sync completed ---"));

    std::atomic<bool> waiting = false;
    sign_in_failure_ = [&waiting](bool, const StopToken& stop) {
        waiting = true;
        while (true) {
            stop.raise_if_requested();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // authorize does not return while the sign-in waits, so Stop has to come from another thread.
    // That thread first waits for the flag: a stop sent before the sign-in began would find
    // nothing to stop, and authorize would then never end.
    std::thread stopper([&] {
        while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        api_.call("stop_task", "sign-in");
    });
    const json result = api_.authorize(json::object());
    stopper.join();
    EXPECT_EQ(result["ok"], false);
    // The answer marks a stop apart from a failure, though ok is false for both.
    EXPECT_EQ(result["stopped"], true);
    EXPECT_FALSE(interrupt_requested());
}

// The consumer key the user types is kept apart from the settings file (the
// test session has no secret store: an owner-only file), an old copy in the
// settings moves there, and it, or LARKBOX_API_DATA, serves the sign-in.
TEST_F(ApiTest, ConsumerKeyIsKeptApartAndServesTheSignIn) {
    // Collects the key that each sign-in was given, in call order; the last check of the key order
    // rests on it.
    std::vector<std::optional<std::string>> keys;
    AppCalls calls = fake_calls();
    calls.get_auth_token = [&keys](const SignInRequest& request, bool, const StopToken&) {
        keys.push_back(request.api_data);
        return std::string("S=s1:U=1:new-token");
    };
    // A second Api on the same folder and runner, because api_ took its operations when it was
    // built and cannot be given this sign-in later.
    Api api(runner_, data_.path(), calls);
    ::unsetenv("LARKBOX_API_DATA");
    // The old copy sits inside the nested page object and not at the top level, so moving it out
    // must leave its neighbour database in place.
    write_settings_file(R"({"page": {"api_data": "old:secret", "database": "x.db"}})");
    // Asking for the settings is what triggers the move. After it the key is gone from the answer
    // and the file, and get_consumer_key reports it as stored.
    EXPECT_FALSE(api.get_user_config()["config"]["page"].contains("api_data"));
    EXPECT_FALSE(settings_file()["page"].contains("api_data"));
    EXPECT_EQ(settings_file()["page"]["database"], "x.db");
    const json kept = api.get_consumer_key();
    EXPECT_EQ(kept["stored"], true);
    const std::string where = kept["kept_in"];
    // On a machine with a secret store the key makes no file, so the path and permission checks
    // apply only to the other case.
    if (where.find("secret store") == std::string::npos) {
        const fs::path file = data_.path() / "consumer_key";
        EXPECT_NE(where.find(file.string()), std::string::npos) << where;
        EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }
    // With the database in place authorize only refreshes it, so no task to create it is started.
    std::ofstream(data_.path() / "x.db") << "";
    api.authorize(json{{"database", "x.db"}});
    // A key sent along with the call is used for that sign-in ahead of the stored one.
    api.authorize(json{{"database", "x.db"}, {"api_data", "typed:secret"}});
    // A key is a pair joined by a colon; text without one is refused in the answer and not by an
    // exception.
    EXPECT_EQ(api.save_consumer_key("no-colon")["ok"], false);
    EXPECT_EQ(api.save_consumer_key("")["ok"], true);
    ::setenv("LARKBOX_API_DATA", "env:secret", 1);
    api.authorize(json{{"database", "x.db"}});
    ::unsetenv("LARKBOX_API_DATA");
    // The order follows the three calls to authorize: first the key moved out of the settings,
    // then the one given with the call, then the one from the environment.
    EXPECT_EQ(keys, (std::vector<std::optional<std::string>>{"old:secret", "typed:secret", "env:secret"}));
    // Searches the raw text and not the parsed keys, so a copy left under whatever name would be
    // found. The three keys used here share the searched word.
    EXPECT_EQ(test::read_file(data_.path() / "user_config.json").find("secret"), std::string::npos);
}

// Gives the page what it needs to ask before a backup is replaced: whether the file exists, how
// many notes it holds, when it was last synced and the name under which it will be kept.
TEST_F(ApiTest, DescribesTheBackupFileBeforeItIsReplaced) {
    EXPECT_EQ(api_.describe_backup_file(json{{"database", "none.db"}})["exists"], false);
    {
        // Lives in its own block so that the database is closed before the bridge opens the same
        // file.
        const storage::SqliteStorage db = app::initialize_storage(
            data_.path() / "kept.db", false,
            {{std::string(storage::CONFIG_DB_VERSION), std::to_string(CURRENT_DB_VERSION)}});
        db.notes().add_note(test::sample_note("n1", "One", "nb1"));
        db.notes().add_note(test::sample_note("n2", "Two", "nb1"));
    }
    // The sync history is kept by the bridge and not in the backup file, so last_sync has to be
    // recorded separately.
    api_.history().record_sync(data_.path() / "kept.db", SyncAttempt::succeeded, "Done");
    const json file = api_.describe_backup_file(json{{"database", "kept.db"}});
    EXPECT_EQ(file["exists"], true);
    EXPECT_EQ(file["notes_count"], 2);
    EXPECT_TRUE(file["last_sync"].is_string()) << file.dump();
    // The suffix is added to the whole name: kept.db becomes kept.db.bak, in the same folder.
    EXPECT_EQ(file["kept_as"], (data_.path() / "kept.db.bak").string());
}

// The first call sets many options and the second only the folder, so the second shows the
// defaults: plain Markdown, no wiki links and no shared permissions.
TEST_F(ApiTest, ExportWritesIntoTheUserDataFolderAndRemembersIt) {
    api_.export_notes(json{{"output_path", "out"},
                           {"export_md", 1},
                           {"export_html", ""},
                           {"notebooks", {"A", "B"}},
                           {"tags", "x, y"},
                           {"markdown_flavor", "gfm"},
                           {"markdown_links", "wiki"},
                           {"shared_permissions", true}});
    api_.export_notes(json{{"output_path", "out"}});
    // Thrown by the call itself, before a task exists. That is why exactly two exports are
    // recorded further down.
    EXPECT_THROW(api_.export_notes(json{{"markdown_flavor", "rich"}}), BridgeArgumentError);
    EXPECT_THROW(api_.export_notes(json{{"markdown_links", "absolute"}}), BridgeArgumentError);
    runner_.wait_idle();
    ASSERT_EQ(calls_.exports.size(), 2u);
    // The two tasks run side by side: either may be recorded first.
    const bool first_is_full = calls_.exports.front().options.export_md;
    const app::ExportArgs& args = first_is_full ? calls_.exports.front() : calls_.exports.back();
    EXPECT_EQ((first_is_full ? calls_.exports.back() : calls_.exports.front()).options.markdown_flavor,
              markup::MarkdownFlavor::plain);
    EXPECT_EQ(args.options.markdown_flavor, markup::MarkdownFlavor::gfm);
    EXPECT_TRUE(args.options.wiki_links);
    EXPECT_FALSE((first_is_full ? calls_.exports.back() : calls_.exports.front()).options.wiki_links);
    // Owner-only unless asked, as on the command line.
    EXPECT_TRUE(args.options.shared_permissions);
    EXPECT_FALSE((first_is_full ? calls_.exports.back() : calls_.exports.front()).options.shared_permissions);
    EXPECT_EQ(args.options.target_dir, data_.path() / "out");
    // The fake export creates nothing, so the folder was made by the bridge before the operation
    // was called.
    EXPECT_TRUE(fs::is_directory(data_.path() / "out"));
    EXPECT_TRUE(args.options.export_md);
    EXPECT_FALSE(args.options.export_html);
    EXPECT_EQ(args.options.filter_notebooks, (std::vector<std::string>{"A", "B"}));
    // Notebooks came as a list and tags as one text. The text is split at the comma and the space
    // after it is dropped, so both end up as lists.
    EXPECT_EQ(args.options.filter_tags, (std::vector<std::string>{"x", "y"}));
    // Stored as the full path, although the page sent only the relative name.
    EXPECT_EQ(settings_file()["outputDir"], (data_.path() / "out").string());
}

// The name holds a semicolon, spaces and a tilde. It must reach the opener as a single argument,
// with no shell in between to split or expand it, and the folder is created under exactly that
// name.
TEST_F(ApiTest, OpenersGetOnePlainArgument) {
    const json folder = api_.open_folder("my folder; rm -rf ~");
    ASSERT_EQ(folder["ok"], true);
    const fs::path expected = data_.path() / "my folder; rm -rf ~";
    EXPECT_EQ(folder["path"], expected.string());
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(api_.open_external_url("https://example.org/?a=1&b=2"), kOk);
    EXPECT_EQ(calls_.commands, (std::vector<std::vector<std::string>>{{"xdg-open", expected.string()},
                                                                      {"xdg-open", "https://example.org/?a=1&b=2"}}));

    // A script address, a text that xdg-open would read as an option, and a value that is no text
    // at all. They are refused in the answer, without an exception.
    for (const json& bad : {json("javascript:alert(1)"), json("--help"), json(42)}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_EQ(api_.open_external_url(bad)["ok"], false);
    }
    EXPECT_EQ(api_.open_folder(json::array())["ok"], false);
    // Still the two commands from above: a refused argument must not start the opener.
    EXPECT_EQ(calls_.commands.size(), 2u);
}

// An opener that fails is told in a sentence with what to do; its own words
// ("xdg-open failed with exit status 4") are only the details.
TEST_F(ApiTest, AFailingOpenerIsToldInPlainWords) {
    // Starts from the usual fakes and replaces just the opener. A new Api is needed, as the one in
    // the fixture already holds its copy.
    AppCalls calls = fake_calls();
    calls.run_command = [](const std::vector<std::string>& argv) {
        throw LarkboxError(argv[0] + " failed with exit status 4");
    };
    Api api(runner_, data_.path(), calls);
    for (const json& result : {api.open_folder("out"), api.open_external_url("https://example.org/")}) {
        SCOPED_TRACE(result.dump());
        EXPECT_EQ(result["ok"], false);
        // The sentence for the user must not name the program; the program's own message goes into
        // details unchanged.
        EXPECT_EQ(result["error"].get<std::string>().find("xdg-open"), std::string::npos);
        EXPECT_NE(result["error"].get<std::string>().find("by hand"), std::string::npos);
        EXPECT_EQ(result["details"], "xdg-open failed with exit status 4");
    }
}

// Two kinds of export folder are allowed: the one named in the settings and those exported to in
// this run. Exports land beside the chosen path with a suffix, so the allowed folders are my
// out_html and session_md, not my out and session themselves.
TEST_F(ApiTest, FilesOpenOnlyInsideTheExportFoldersAndTheApplicationsFolder) {
    const fs::path stored = home_.path() / "my out";    // the settings' export folder
    const fs::path session = home_.path() / "session";  // an export of this run
    for (const std::string& folder : {stored.string() + "_html", session.string() + "_md", home_.path().string()})
        fs::create_directories(folder);
    std::ofstream(stored.string() + "_html/index.html") << "<p>";
    std::ofstream(session.string() + "_md/a.md") << "a";
    // Lies beside the export folders but inside none of them, so no address may open it.
    std::ofstream(home_.path() / "secret") << "s";
    std::ofstream(data_.path() / "larkbox.log") << "log";
    // The link is inside an allowed folder but leads out of it. Judging the address by its text
    // would let it through, so the target has to be resolved first.
    fs::create_symlink(home_.path() / "secret", stored.string() + "_html/innocent.html");
    // Makes session an allowed folder for as long as api_ lives. The settings written below name
    // only the other folder, so session_md can open only if the bridge remembers the export
    // itself.
    ASSERT_EQ(api_.export_notes(json{{"output_path", session.string()}}), kOk);
    runner_.wait_idle();
    write_settings_file(json{{"outputDir", stored.string()}}.dump());  // as a later run left it

    const std::string home = home_.path().string();
    struct Case {
        std::string url;
        std::optional<fs::path> opened;  // none: refused
    };
    // The opened rows show that %20 is decoded, the part after # does not spoil the lookup and
    // localhost counts as this machine. The refused rows include a climb with .., another host and
    // an encoded zero byte. The folder my out_htmlx begins with the name of an allowed one, so
    // comparing plain text prefixes would be wrong.
    const std::vector<Case> cases = {
        {"file://" + home + "/my%20out_html/index.html#top", fs::path(stored.string() + "_html/index.html")},
        {"file://localhost" + home + "/session_md/a.md", session.string() + "_md/a.md"},
        {"file://" + (data_.path() / "larkbox.log").string(), data_.path() / "larkbox.log"},
        {"file:///etc/passwd", std::nullopt},
        {"file://" + home + "/my%20out_html/../secret", std::nullopt},
        {"file://" + home + "/my%20out_html/innocent.html", std::nullopt},
        {"file://" + home + "/my%20out_htmlx/index.html", std::nullopt},
        {"file://elsewhere" + home + "/session_md/a.md", std::nullopt},
        {"file://" + home + "/session_md/a.md%00.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        calls_.commands.clear();
        const json result = api_.open_external_url(c.url);
        if (!c.opened) {
            EXPECT_EQ(result["ok"], false);
            // Refusal means that nothing was started, not merely that the answer says no.
            EXPECT_TRUE(calls_.commands.empty());
            continue;
        }
        EXPECT_EQ(result, kOk);
        ASSERT_EQ(calls_.commands.size(), 1u);
        // The opener gets a file address; turned back into a path, it must name the canonical
        // file, with the escapes and the fragment gone.
        EXPECT_EQ(file_url_path(calls_.commands[0][1]), fs::canonical(*c.opened));
    }
}

// Separates two kinds of failure. An unknown method or an argument of the wrong type throws
// BridgeArgumentError, while a proper call that cannot be served, here the scheduler status with
// no scheduler set, answers with ok false.
TEST_F(ApiTest, CallAnswersWrongMethodsAndArgumentsWithErrors) {
    EXPECT_THROW(api_.call("no_such_method", nullptr), BridgeArgumentError);
    EXPECT_THROW(api_.call("sync", json::array({1})), BridgeArgumentError);
    EXPECT_THROW(api_.call("sync", json{{"max_chunk_results", "many"}}), BridgeArgumentError);
    EXPECT_THROW(api_.call("export", json{{"notebooks", {1, 2}}}), BridgeArgumentError);
    EXPECT_THROW(api_.call("save_user_config", "text"), BridgeArgumentError);
    EXPECT_EQ(api_.call("get_scheduler_status", nullptr)["ok"], false);
    EXPECT_THROW(api_.call("get_stats", json{{"database", "missing.db"}}), std::exception);
    EXPECT_EQ(api_.call("get_user_config", nullptr)["ok"], true);
}

// Counts the page's scheduler calls that reach the timer.
class CountingScheduler : public SchedulerCalls {
public:
    // The counter belongs to the test body, but Api owns this object and keeps it until the
    // fixture is destroyed. Nothing may therefore call the counting methods once the body has
    // ended; on_window_closing leaves the counter alone.
    explicit CountingScheduler(int& calls) : calls_(calls) {}
    json enable_scheduler(const json&) override { return count(); }
    json disable_scheduler() override { return count(); }
    json get_scheduler_status() override { return count(); }
    json run_sync_now(const json&) override { return count(); }
    void on_window_closing() override {}

private:
    json count() {
        ++calls_;
        return kOk;
    }
    int& calls_;
};

TEST_F(ApiTest, SchedulerCallsRefuseArgumentsThatAreNotMaps) {
    // Arguments are checked before the scheduler is asked, so the six refused calls, two methods
    // with three values each, add nothing here.
    int reached = 0;
    api_.set_scheduler(std::make_unique<CountingScheduler>(reached));
    for (const char* method : {"enable_scheduler", "run_sync_now"}) {
        for (const json& bad : {json("notamap"), json::array({1}), json(3)}) {
            SCOPED_TRACE(std::string(method) + " " + bad.dump());
            EXPECT_THROW(api_.call(method, bad), BridgeArgumentError);
        }
        // No argument at all is allowed and reaches the scheduler, once for each of the two
        // methods, which gives the 2 below.
        EXPECT_EQ(api_.call(method, nullptr), kOk);
    }
    EXPECT_EQ(reached, 2);
}

TEST_F(ApiTest, SyncOptionsOutsideTheCommandLineRangesAreRefusedAtOnce) {
    struct Case {
        const char* key;
        json value;
        const char* message;
    };
    // The two counts have an upper limit of 256, and the row with 257 lies just past it. The last
    // row sends its number as text and must get the same kind of message as a real number.
    const Case cases[] = {
        {"max_download_workers", 0, "Option 'max_download_workers' must be between 1 and 256, not 0."},
        {"max_download_workers", -3, "Option 'max_download_workers' must be between 1 and 256, not -3."},
        {"max_download_workers", 257, "Option 'max_download_workers' must be between 1 and 256, not 257."},
        {"max_chunk_results", 0, "Option 'max_chunk_results' must be between 1 and 256, not 0."},
        {"download_cache_memory_limit", 0, "Option 'download_cache_memory_limit' must be at least 1, not 0."},
        {"network_retry_count", "0", "Option 'network_retry_count' must be at least 1, not 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + std::string(" = ") + c.value.dump());
        try {
            api_.call("sync", json{{c.key, c.value}});
            // Reached only if the call returns. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const BridgeArgumentError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The retry count is checked for the sign-in too, not just for sync.
    EXPECT_THROW(api_.call("authorize", json{{"network_retry_count", 0}}), BridgeArgumentError);
    EXPECT_FALSE(log_has("--- sync started ---")) << "no task may start with such a value";

    // The limits belong to the range: 256 at the top and 1 at the bottom are accepted.
    EXPECT_EQ(api_.call("sync", json{{"max_download_workers", 256},
                                     {"download_cache_memory_limit", 1},
                                     {"max_chunk_results", 1},
                                     {"network_retry_count", 1}}),
              kOk);
    runner_.wait_idle();
    ASSERT_EQ(calls_.syncs.size(), 1u);
    EXPECT_EQ(calls_.syncs[0].max_download_workers, 256);
}

// Of the three notes n3 is added as inactive, so it counts as trash: two notes and one in the
// trash, while both notebooks count even though nb2 holds no active note.
TEST_F(ApiTest, StatsCountNotebooksAndStoredNotes) {
    {
        const storage::SqliteStorage db = app::initialize_storage(data_.path() / "stats.db", false);
        evernote::edam::Notebook notebook;
        notebook.__set_guid("nb1");
        notebook.__set_name("One");
        evernote::edam::Notebook other = notebook;
        other.__set_guid("nb2");
        db.notebooks().add_notebooks({notebook, other});
        db.notes().add_note(test::sample_note("n1", "a", "nb1"));
        db.notes().add_note(test::sample_note("n2", "b", "nb1"));
        db.notes().add_note(test::sample_note("n3", "gone", "nb2", false));
    }
    const json counts{{"ok", true}, {"notebooks_count", 2}, {"notes_count", 2}, {"trash_count", 1}};
    // Merges the sign-in keys of a case into the fixed counts, so the full answer is compared and
    // a stray warning would show.
    const auto expected = [&counts](const json& more) {
        json all = counts;
        all.update(more);
        return all;
    };
    // No sign-in was stored in this database yet, and the counts have to be given all the same.
    EXPECT_EQ(api_.call("get_stats", json{{"database", "stats.db"}}),
              expected(json{{"sign_in_warning", "The stored sign-in cannot be read; sign in again (Sign in)."}}));

    // The days the stored sign-in has left, with a warning below thirty.
    const auto token_ending_in = [](int days) {
        // Half a day is added so that the days left, counted in whole days, stay at the number
        // asked for while the test runs: 100 days and almost 12 hours give 100, whereas exactly
        // 100 days would already have slipped to 99.
        const auto end = std::chrono::system_clock::now() + std::chrono::hours(24 * days + 12);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end.time_since_epoch()).count();
        // The end of the sign-in is the E field, in milliseconds since the epoch, written in
        // hexadecimal.
        return fmt::format("S=s1:U=1f:E={:x}:C=0:A=test", ms);
    };
    // Opens the file a second time and keeps it open, so get_stats must see values that another
    // connection has just written.
    const storage::SqliteStorage db(data_.path() / "stats.db");
    db.config().set_config_value(storage::CONFIG_AUTH_TOKEN, token_ending_in(100));
    EXPECT_EQ(api_.call("get_stats", json{{"database", "stats.db"}}), expected(json{{"sign_in_days_left", 100}}));
    // Ten days are below the warning limit, so the same call now gives the days and the warning
    // together.
    db.config().set_config_value(storage::CONFIG_AUTH_TOKEN, token_ending_in(10));
    EXPECT_EQ(
        api_.call("get_stats", json{{"database", "stats.db"}}),
        expected(json{{"sign_in_days_left", 10},
                      {"sign_in_warning", "The sign-in ends in 10 day(s); sign in again (Sign in) before then."}}));
}

// The comparison is faked, so no stats.db is needed. One notebook with 3 notes on the service
// against 2 in the backup makes the whole answer disagree, even though the trash counts match; a
// notebook without a link reads as linked false.
TEST_F(ApiTest, VerifyBackupGivesThePageTheComparison) {
    calls_.compare_backup_result.notebooks.push_back({"nb1", "One", std::nullopt, 3, 2, 1});
    calls_.compare_backup_result.service_trash = 1;
    calls_.compare_backup_result.backup_trash = 1;
    const json result = api_.call("verify_backup", json{{"database", "stats.db"}});
    EXPECT_EQ(result.at("ok"), true);
    EXPECT_EQ(result.at("agrees"), false);
    EXPECT_EQ(result.at("notebooks"),
              json::parse(R"([{"guid":"nb1","name":"One","linked":false,"service":3,"backup":2,"queued":1,)"
                          R"("agrees":false}])"));
    EXPECT_EQ(result.at("trash"), (json{{"service", 1}, {"backup", 1}}));
}

// A backup built with the storage layer: two notes that share "apples",
// one of them in the trash and one with a title made of markup.
class SearchApiTest : public ApiTest {
protected:
    static constexpr const char* kHostileTitle = "<img src=x onerror=alert(1)> Orchard";

    void SetUp() override {
        // Comes first, as it sets HOME and the log handler. The database below is closed again
        // when SetUp ends, before a search opens it.
        ApiTest::SetUp();
        const storage::SqliteStorage db =
            app::initialize_storage(data_.path() / "larkbox.db", false,
                                    {{std::string(storage::CONFIG_DB_VERSION), std::to_string(CURRENT_DB_VERSION)}});
        evernote::edam::Notebook notebook;
        notebook.__set_guid("nb1");
        notebook.__set_name("Garden");
        notebook.__set_stack("Home");
        db.notebooks().add_notebooks({notebook});
        // Both words that the tests look for are in this note, apples before pears, with markup
        // around pears; the phrase and snippet checks depend on that order.
        evernote::edam::Note orchard = test::sample_note("n-orchard", kHostileTitle, "nb1");
        orchard.__set_content("<en-note><div>Ripe apples and <b>pears</b> by the wall.</div></en-note>");
        orchard.__set_updated(1615000000000);
        db.notes().add_note(orchard);
        // The last argument makes the note inactive, which puts it in the trash.
        evernote::edam::Note old = test::sample_note("n-old", "Old list", "nb1", false);
        old.__set_content("<en-note>apples, sour</en-note>");
        db.notes().add_note(old);
    }

    // Names no database of its own, so these searches use larkbox.db in the data folder. If the
    // answer is not ok the check fails with the full answer, and the empty list returned lets the
    // caller go on.
    json search(json options) {
        const json result = api_.call("search_notes", options);
        EXPECT_EQ(result["ok"], true) << result.dump();
        return result.value("results", json::array());
    }
};

TEST_F(SearchApiTest, FindsNotesWithMarkedSnippetsAndIndexesOnFirstUse) {
    const json results = search({{"query", "apples"}});
    EXPECT_FALSE(queues_.progress.take_all().empty()) << "the first search indexes the file with a bar on the page";
    ASSERT_EQ(results.size(), 1u) << "the trash is left out unless asked for";
    const json& hit = results[0];
    EXPECT_EQ(hit["guid"], "n-orchard");
    // The title is passed on exactly as stored, markup characters included; it is data for the
    // page and not HTML.
    EXPECT_EQ(hit["title"], kHostileTitle);
    EXPECT_EQ(hit["notebook"], "Garden");
    EXPECT_EQ(hit["stack"], "Home");
    EXPECT_EQ(hit["trash"], false);
    EXPECT_EQ(hit["updated"], exports::format_note_date(1615000000000));
    // Nothing has been exported yet, so there is no page to open.
    EXPECT_EQ(hit["page"], nullptr);
    std::string marked;
    // A snippet is a list of parts, each with its text and a flag for a match. Putting matches in
    // brackets makes the whole readable as one string, which also shows that the tags of the note
    // were stripped.
    for (const json& part : hit["snippet"])
        marked += part["match"] ? "[" + part["text"].get<std::string>() + "]" : part["text"].get<std::string>();
    EXPECT_EQ(marked, "Ripe [apples] and pears by the wall.");

    // A single notebook may be given as plain text instead of a list; further down the list form
    // is used.
    const json with_trash = search({{"query", "apples"}, {"trash", true}, {"notebooks", "Garden"}});
    EXPECT_EQ(with_trash.size(), 2u);
    EXPECT_EQ(search({{"query", "apples"}, {"trash", true}, {"limit", 1}}).size(), 1u);
    // The best one shown, and how many match in all.
    const json counted = api_.call("search_notes", json{{"query", "apples"}, {"trash", true}, {"limit", 1}});
    EXPECT_EQ(counted["total"], 2);
    EXPECT_EQ(counted["total_capped"], false);
    EXPECT_EQ(api_.call("search_notes", json{{"query", "pears"}})["total"], 1);
    EXPECT_EQ(search({{"query", "apples"}, {"notebooks", {"Elsewhere"}}}), json::array());
    // Quotes ask for the words side by side in this order; the note has them the other way round
    // with a word in between.
    EXPECT_EQ(search({{"query", "\"pears apples\""}}), json::array());
}

TEST_F(SearchApiTest, ResultsOpenTheNotesExportedPage) {
    const fs::path out = home_.path() / "my out";
    app::ExportArgs args;
    args.database = data_.path() / "larkbox.db";
    args.options.target_dir = out;
    args.options.export_html = true;
    // The real export is called directly, because the fake in api_ only records its arguments and
    // would leave no page to find.
    api_.run_with_cli_context([&] { app::export_notes(args); });
    write_settings_file(json{{"outputDir", out.string()}}.dump());  // as the export task leaves it

    const json results = search({{"query", "apples"}, {"trash", true}});
    ASSERT_EQ(results.size(), 2u);
    for (const json& hit : results) {
        SCOPED_TRACE(hit.dump());
        // The note in the trash matches the search but has no page, as the export skipped it.
        if (hit["guid"] == "n-old") {
            EXPECT_EQ(hit["page"], nullptr) << "the export left the trash out";
            continue;
        }
        ASSERT_TRUE(hit["page"].is_string());
        const auto page = file_url_path(hit["page"]);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->extension(), ".html");
        // The first step below the home folder is the export folder with its suffix, so the page
        // lies in the HTML export and not somewhere else.
        EXPECT_EQ(fs::relative(*page, home_.path()).begin()->string(), "my out_html");
        calls_.commands.clear();
        // Ties the two halves together: the address a search returns must pass the folder check of
        // open_external_url, spaces in the folder name included.
        EXPECT_EQ(api_.open_external_url(hit["page"]), kOk);
        ASSERT_EQ(calls_.commands.size(), 1u);
        EXPECT_EQ(file_url_path(calls_.commands[0][1]), fs::canonical(*page));
    }
}

TEST_F(SearchApiTest, RefusesBadArgumentsAndReportsFailures) {
    // Wrong types and a limit of 0 are mistakes of the caller and throw. The cases below have
    // valid types, so they are answered with a sentence for the user.
    for (const json& bad : {json("apples"), json::array({"apples"}), json{{"limit", 0}}, json{{"limit", "many"}},
                            json{{"query", {"apples"}}}, json{{"tags", {1}}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_THROW(api_.call("search_notes", bad), BridgeArgumentError);
    }
    struct Case {
        json options;
        std::string error_start;
    };
    const Case cases[] = {
        {{{"query", "  "}}, "Give at least one word"},
        {{{"query", "apples"}, {"database", "missing.db"}}, "The backup file does not exist yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.dump());
        const json result = api_.call("search_notes", c.options);
        EXPECT_EQ(result["ok"], false);
        EXPECT_TRUE(result.value("error", "").starts_with(c.error_start)) << result.dump();
    }
    // SQLite by default creates a file that it is asked to open, so a search must find out that
    // the backup is missing without leaving an empty one behind.
    EXPECT_FALSE(fs::exists(data_.path() / "missing.db"));
}

TEST(BridgeOptionsTest, FlagTruthiness) {
    const json options = {{"t", true},         {"f", false},     {"one", 1},    {"zero", 0},
                          {"text", "x"},       {"empty", ""},    {"list", {1}}, {"none", json::array()},
                          {"map", {{"a", 1}}}, {"null", nullptr}};
    // The fallback is the opposite of what is expected here and in the next line, so a key wrongly
    // treated as missing would fail. A null value counts as present and false; only a key that is
    // not there takes the fallback.
    for (const char* key : {"t", "one", "text", "list", "map"}) EXPECT_TRUE(option_flag(options, key, false)) << key;
    for (const char* key : {"f", "zero", "empty", "none", "null"}) EXPECT_FALSE(option_flag(options, key, true)) << key;
    EXPECT_TRUE(option_flag(options, "missing", true));
}

}  // namespace
}  // namespace larkbox::desktop
