#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/interrupt.h"
#include "common/progress.h"
#include "desktop/page_queues.h"
#include "desktop/scheduled_sync.h"
#include "desktop/task_runner.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace larkbox::desktop {
namespace {

using namespace std::chrono;
using nlohmann::json;
using test::utc_time;

constexpr seconds plus_two{2 * 3600};

// The scheduled sync of a real bridge whose settings live in a temporary
// user data folder and whose operations only record what they were asked.
class ScheduledSyncTest : public ::testing::Test {
protected:
    std::filesystem::path settings_path() const { return data_dir.path() / "user_config.json"; }

    // A missing file gives an empty object. Parsing does not throw: broken text gives a discarded
    // value instead, so a test fails on its comparison.
    json settings() const {
        std::ifstream in(settings_path());
        if (!in) return json::object();
        return json::parse(in, nullptr, false);
    }

    // The temporary stream closes at the end of the statement, so the bridge reads a complete
    // file.
    void store_settings(const json& value) const { std::ofstream(settings_path()) << value.dump(2); }

    AppCalls fake_calls() {
        AppCalls calls;
        calls.sync = [this](const app::SyncArgs& args) {
            const int running = ++running_now;
            max_running = std::max(max_running.load(), running);
            std::function<void(const StopToken&)> hook;
            {
                const std::lock_guard lock(mutex);
                syncs.push_back(args);
                hook = sync_hook;
            }
            if (hook) hook(args.stop);
            --running_now;
            if (fail_sync) throw std::runtime_error("Service unreachable");
            sync::SyncOutcome outcome;
            outcome.notes_queued = 4;
            outcome.notes_waiting = notes_left_waiting.load();
            outcome.notes_stored = outcome.notes_queued - outcome.notes_waiting;
            return outcome;
        };
        calls.export_notes = [this](const app::ExportArgs& args) {
            {
                const std::lock_guard lock(mutex);
                exports.push_back(args);
            }
            if (fail_export) throw std::runtime_error("Disk full");
        };
        return calls;
    }

    // Reads the stored settings anew, so a second call within a test acts as a restart of the
    // program.
    std::unique_ptr<ScheduledSync> start_bridge() {
        return std::make_unique<ScheduledSync>(scheduled_sync_services(api), clock);
    }

    std::size_t sync_count() {
        const std::lock_guard lock(mutex);
        return syncs.size();
    }

    // take_all empties the queue, so the lines are gathered in `seen_lines` and each call returns
    // everything logged so far, not just what is new.
    std::vector<std::string> log_lines() {
        for (std::string& line : queues.log.take_all()) seen_lines.push_back(std::move(line));
        return seen_lines;
    }

    test::TempDir data_dir;
    test::FakeClock clock{utc_time(10), plus_two};
    std::mutex mutex;
    std::vector<app::SyncArgs> syncs;
    std::vector<app::ExportArgs> exports;
    // Runs inside each sync with the run's stop.
    std::function<void(const StopToken&)> sync_hook;
    std::atomic<int> running_now{0};
    std::atomic<int> max_running{0};
    std::atomic<bool> fail_sync{false};
    std::atomic<bool> fail_export{false};
    std::atomic<std::int64_t> notes_left_waiting{0};
    PageQueues queues;
    TaskRunner runner{queues, ConsoleStreams{}};
    Api api{runner, data_dir.path(), fake_calls()};
    std::vector<std::string> seen_lines;
};

TEST_F(ScheduledSyncTest, StartUpCatchUpRule) {
    const struct {
        const char* name;
        json next_run_time;
        json last_sync_time;
        bool catch_up;
    } cases[] = {
        {"missed, never synced", "2024-05-01T11:00:00+02:00", nullptr, true},
        {"missed, synced before it", "2024-05-01T11:00:00+02:00", "2024-05-01T10:59:59.500000+02:00", true},
        {"missed at this very moment", "2024-05-01T10:00:00Z", nullptr, true},
        {"synced at the missed time", "2024-05-01T11:00:00+02:00", "2024-05-01T09:00:00Z", false},
        {"synced after it", "2024-05-01T11:00:00+02:00", "2024-05-01T11:30:00+02:00", false},
        {"still to come", "2024-05-01T12:30:00+02:00", nullptr, false},
        // Without an offset the text is UTC: 11:00 UTC is still to come.
        {"no offset, still to come", "2024-05-01T11:00:00", nullptr, false},
        {"no offset on the last sync", "2024-05-01T11:00:00+02:00", "2024-05-01T09:30:00", false},
        {"not a date", "soon", nullptr, false},
        {"empty", "", nullptr, false},
        {"no next run time", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        store_settings({{"scheduler",
                         {{"enabled", true},
                          {"interval", "6h"},
                          {"run_on_startup", true},
                          {"database", "mine.db"},
                          {"next_run_time", c.next_run_time},
                          {"last_sync_time", c.last_sync_time}}}});
        const std::size_t before = sync_count();
        test::LogCapture logs;
        const auto bridge = start_bridge();
        bridge->scheduler().scheduler().wait_idle();
        EXPECT_EQ(sync_count() - before, c.catch_up ? 1u : 0u) << c.name;
        EXPECT_EQ(logs.contains("INFO", "Scheduler startup catch-up: missed run at"), c.catch_up) << c.name;
        EXPECT_EQ(bridge->scheduler().get_status().enabled, true) << c.name;
    }
    EXPECT_TRUE(!syncs.empty() && syncs.back().database == data_dir / "mine.db");
}

TEST_F(ScheduledSyncTest, EnableRunsOnTimeWithExportAndRecordsTheOutcome) {
    store_settings({{"outputDir", "out"},
                    {"use_system_ssl_ca", false},
                    {"export",
                     {{"notebooks_filter", "A, , B"},
                      {"tags_filter", " x ,"},
                      {"only_modified", 1},
                      {"shared_permissions", true},
                      {"markdown_flavor", "gfm"}}}});
    auto bridge = start_bridge();
    const json result = bridge->enable_scheduler({{"interval", "1m"}, {"auto_export", true}, {"database", "mine.db"}});
    EXPECT_EQ(result, json::parse(R"({"ok": true, "enabled": true, "interval": "1m",
                                      "next_run_time": "2024-05-01T12:01:00+02:00"})"));
    EXPECT_EQ(settings()["scheduler"],
              json::parse(R"({"enabled": true, "interval": "1m", "run_on_startup": false, "auto_export": true,
                              "database": "mine.db", "next_run_time": "2024-05-01T12:01:00+02:00"})"));

    clock.advance(seconds(61));
    bridge->scheduler().scheduler().wait_idle();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].database, data_dir / "mine.db");
    EXPECT_EQ(syncs[0].max_chunk_results, 50);
    EXPECT_EQ(syncs[0].max_download_workers, 4);
    EXPECT_EQ(syncs[0].download_cache_memory_limit, 256);
    EXPECT_EQ(syncs[0].connection.network_retry_count, 5);
    // Nobody watches a scheduled run: it waits out rate limits unless told not to.
    EXPECT_TRUE(syncs[0].wait_on_rate_limit);
    EXPECT_EQ(syncs[0].give_up_after, 300);
    EXPECT_EQ(syncs[0].max_rate_limit_wait, 3600);
    EXPECT_FALSE(syncs[0].connection.use_system_ssl_ca);
    EXPECT_FALSE(syncs[0].token.has_value());
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports[0].options.filter_notebooks, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(exports[0].options.filter_tags, (std::vector<std::string>{"x"}));
    EXPECT_TRUE(exports[0].options.only_modified);
    // Updated in place even when the settings say otherwise: a timer's
    // numbered copies would fill the disk.
    EXPECT_TRUE(exports[0].options.overwrite);
    EXPECT_FALSE(exports[0].options.export_md);
    EXPECT_TRUE(exports[0].options.shared_permissions);
    EXPECT_EQ(exports[0].options.markdown_flavor, markup::MarkdownFlavor::gfm);
    EXPECT_EQ(exports[0].options.target_dir, data_dir / "out");
    EXPECT_TRUE(std::filesystem::is_directory(data_dir / "out"));

    const json stored = settings()["scheduler"];
    EXPECT_EQ(stored["last_sync_success"], true);
    EXPECT_EQ(stored["last_sync_message"], "Automatic sync completed successfully");
    EXPECT_EQ(stored["last_sync_time"], "2024-05-01T12:01:01+02:00");
    EXPECT_EQ(stored["next_run_time"], "2024-05-01T12:02:00+02:00");
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{"--- scheduled-sync started ---", "--- scheduled-sync completed ---",
                                        "--- scheduled-export started ---", "--- scheduled-export completed ---",
                                        "[Scheduler] Automatic sync completed successfully"}));

    const json status = bridge->get_scheduler_status();
    EXPECT_EQ(status["last_run_time"], "2024-05-01T12:01:00+02:00");
    EXPECT_EQ(status["auto_export"], true);
    EXPECT_EQ(status["last_sync_success"], true);

    bridge->on_window_closing();
    EXPECT_FALSE(bridge->scheduler().scheduler().running());
}

TEST_F(ScheduledSyncTest, FailingExportStillCountsAsSuccessfulSyncAndFailingSyncSkipsExport) {
    store_settings({{"scheduler", {{"enabled", true}, {"interval", "6h"}, {"auto_export", true}}}});
    auto bridge = start_bridge();
    fail_export = true;
    test::LogCapture logs;
    EXPECT_EQ(bridge->run_sync_now({}), json::parse(R"({"ok": true, "message": "Sync triggered"})"));
    bridge->scheduler().scheduler().wait_idle();
    EXPECT_EQ(exports.size(), 1u);
    EXPECT_TRUE(logs.contains("ERROR", "Auto export failed"));
    EXPECT_EQ(settings()["scheduler"]["last_sync_success"], true);
    EXPECT_EQ(settings()["scheduler"]["last_sync_message"], "Manual sync completed successfully");

    fail_sync = true;
    bridge->run_sync_now({});
    bridge->scheduler().scheduler().wait_idle();
    EXPECT_EQ(exports.size(), 1u);
    EXPECT_EQ(settings()["scheduler"]["last_sync_success"], false);
    EXPECT_EQ(settings()["scheduler"]["last_sync_outcome"], "failed");
    EXPECT_EQ(settings()["scheduler"]["last_sync_message"], "Manual sync failed: Service unreachable");
    EXPECT_EQ(log_lines().back(), "[Scheduler] Manual sync failed: Service unreachable");
}

TEST_F(ScheduledSyncTest, SyncThatLeftNotesWaitingIsRecordedAsProblemsAndStillExports) {
    store_settings({{"scheduler", {{"enabled", true}, {"interval", "6h"}, {"auto_export", true}}}});
    auto bridge = start_bridge();
    notes_left_waiting = 3;
    bridge->run_sync_now({});
    bridge->scheduler().scheduler().wait_idle();
    EXPECT_EQ(exports.size(), 1u);
    const json stored = settings()["scheduler"];
    EXPECT_EQ(stored["last_sync_success"], false);
    EXPECT_EQ(stored["last_sync_outcome"], "problems");
    EXPECT_EQ(stored["last_sync_message"],
              "Manual sync finished with problems: 3 of 4 notes could not be downloaded; they stay queued and the "
              "next sync tries them again.");
    EXPECT_EQ(bridge->get_scheduler_status()["last_sync_outcome"], "problems");
}

// A timer text the scheduler would read as "every 6 hours" is refused at
// once, naming the forms it takes, and nothing is stored or started.
TEST_F(ScheduledSyncTest, RefusesATimerItWouldNotRunAsAsked) {
    auto bridge = start_bridge();
    for (const char* interval : {"every 5 minutes", "5 min", "hourly", "* * *"}) {
        SCOPED_TRACE(interval);
        const json result = bridge->enable_scheduler({{"interval", interval}});
        EXPECT_EQ(result["ok"], false);
        EXPECT_NE(result.value("error", "").find("6h, 30m"), std::string::npos) << result.dump();
        EXPECT_FALSE(bridge->get_scheduler_status()["enabled"].get<bool>());
    }
    EXPECT_FALSE(settings().contains("scheduler"));
    for (const char* interval : {"30m", " 6H ", "daily", "0 */6 * * *"}) {
        SCOPED_TRACE(interval);
        EXPECT_EQ(bridge->enable_scheduler({{"interval", interval}})["ok"], true);
    }
    bridge->on_window_closing();
}

// Each scheduled run lands in the status header's record of its backup
// file, and the runs that did not simply work are told on the desktop too:
// nobody may be looking at the window.
TEST_F(ScheduledSyncTest, OutcomesReachTheStatusHeaderAndTheDesktop) {
    store_settings({{"scheduler", {{"enabled", true}, {"interval", "6h"}, {"database", "mine.db"}}}});
    std::vector<std::pair<std::string, std::string>> notified;
    ScheduledSyncServices services = scheduled_sync_services(api);
    services.notify = [&](const std::string& title, const std::string& body) { notified.emplace_back(title, body); };
    ScheduledSync bridge(std::move(services), clock);
    const std::filesystem::path database = data_dir.path() / "mine.db";

    struct Case {
        const char* name;
        bool fail;
        std::int64_t waiting;
        const char* outcome;
        const char* title;  // of the notification; null for none
    };
    for (const Case& c : {Case{"success", false, 0, "succeeded", nullptr},
                          Case{"notes waiting", false, 2, "problems", "Larkbox: the sync finished with problems"},
                          Case{"failure", true, 0, "failed", "Larkbox: the scheduled sync failed"}}) {
        SCOPED_TRACE(c.name);
        notified.clear();
        fail_sync = c.fail;
        notes_left_waiting = c.waiting;
        bridge.run_sync_now({});
        bridge.scheduler().scheduler().wait_idle();
        const json status = api.history().status(database);
        EXPECT_EQ(status["last_attempt"]["outcome"], c.outcome) << status.dump();
        if (c.title) {
            ASSERT_EQ(notified.size(), 1u);
            EXPECT_EQ(notified[0].first, c.title);
            EXPECT_EQ(notified[0].second, settings()["scheduler"]["last_sync_message"]);
        } else {
            EXPECT_TRUE(notified.empty());
        }
    }
    // A failed run leaves the last good one in place, with its sentence beside it.
    const json status = api.history().status(database);
    EXPECT_FALSE(status["last_success"].is_null()) << status.dump();
    EXPECT_EQ(status["last_attempt"]["details"], "Service unreachable");
    EXPECT_EQ(status["last_attempt"]["message"].get<std::string>().find("runtime_error"), std::string::npos);
    // Another file name has a record of its own.
    EXPECT_TRUE(api.history().status(data_dir.path() / "other.db")["last_attempt"].is_null());
}

// A scheduled run shows on the page as a run started by hand does: its card
// (start line, progress under its own name, Stop) and its end in one line,
// and the export after it likewise.
TEST_F(ScheduledSyncTest, AScheduledRunShowsAsATaskWithProgressStopAndItsEnd) {
    store_settings({{"scheduler", {{"enabled", true}, {"interval", "6h"}, {"auto_export", true}}}});
    std::vector<std::string> notified;
    ScheduledSyncServices services = scheduled_sync_services(api);
    services.notify = [&](const std::string& title, const std::string&) { notified.push_back(title); };
    ScheduledSync bridge(std::move(services), clock);
    std::atomic<bool> wait_for_stop{false};
    sync_hook = [&](const StopToken& stop) {
        ProgressBar bar(10);
        bar.advance(3);
        if (!wait_for_stop) return;
        for (int i = 0; i < 2000 && !stop.requested(); ++i) std::this_thread::sleep_for(milliseconds(10));
        stop.raise_if_requested();
    };

    struct Case {
        const char* name;
        bool fail;
        std::int64_t waiting;
        bool stop;
        std::vector<std::string> lines;  // the task and scheduler lines, in order
        const char* outcome;
        bool notified;
    };
    const std::string done = "--- scheduled-sync completed ---";
    const std::string exported[] = {"--- scheduled-export started ---", "--- scheduled-export completed ---"};
    const Case cases[] = {
        {"success", false, 0, false,
         {"--- scheduled-sync started ---", done, exported[0], exported[1],
          "[Scheduler] Manual sync completed successfully"},
         "succeeded", false},
        {"notes left waiting", false, 2, false,
         {"--- scheduled-sync started ---", done, exported[0], exported[1],
          "[Scheduler] Manual sync finished with problems: 2 of 4 notes could not be downloaded; they stay queued "
          "and the next sync tries them again."},
         "problems", true},
        {"failure", true, 0, false,
         {"--- scheduled-sync started ---",
          "CRITICAL [scheduled-sync]: The scheduled sync stopped on an unexpected error; retry, and if it happens "
          "again, report it with the log file. (Details: Service unreachable)",
          "[Scheduler] Manual sync failed: Service unreachable"},
         "failed", true},
        {"stopped", false, 0, true,
         {"--- scheduled-sync started ---", "--- scheduled-sync stopped ---",
          "[Scheduler] Manual sync was stopped; the notes downloaded so far are kept"},
         "stopped", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fail_sync = c.fail;
        notes_left_waiting = c.waiting;
        wait_for_stop = c.stop;
        notified.clear();
        seen_lines.clear();
        (void)queues.progress.take_all();
        bridge.run_sync_now({});
        if (c.stop) {
            bool stopped = false;
            for (int i = 0; i < 2000 && !stopped; ++i) {
                stopped = runner.stop("scheduled-sync");
                if (!stopped) std::this_thread::sleep_for(milliseconds(10));
            }
            EXPECT_TRUE(stopped) << "the page's Stop reaches the scheduled run";
        }
        bridge.scheduler().scheduler().wait_idle();
        std::vector<std::string> lines;
        for (const std::string& line : log_lines())
            if (line.starts_with("---") || line.starts_with("CRITICAL") || line.starts_with("[Scheduler]"))
                lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        const auto events = queues.progress.take_all();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().task, "scheduled-sync");
        EXPECT_EQ(events.front().current, 3);
        EXPECT_EQ(settings()["scheduler"]["last_sync_outcome"], c.outcome);
        EXPECT_EQ(api.history().status(data_dir / "larkbox.db")["last_attempt"]["outcome"], c.outcome);
        EXPECT_EQ(!notified.empty(), c.notified);
        EXPECT_TRUE(runner.running().empty());
        EXPECT_FALSE(interrupt_requested()) << "a Stop reaches its run only, never the whole process";
    }
    // The export after the sync is the status header's last export.
    EXPECT_FALSE(api.history().status(data_dir / "larkbox.db")["last_export"].is_null());
}

TEST_F(ScheduledSyncTest, TimerOffSyncsThePagesDatabaseWithoutExportAndDisableKeepsTheChoices) {
    auto bridge = start_bridge();
    EXPECT_EQ(bridge->disable_scheduler(), json::parse(R"({"ok": true, "enabled": false})"));
    // Switching off a schedule that was never set must not create a settings file.
    EXPECT_FALSE(std::filesystem::exists(settings_path()));

    store_settings({{"scheduler", {{"enabled", false}, {"database", "stored.db"}, {"auto_export", true}}}});
    // The database named by the page wins over the stored one, and since the timer is off, the
    // stored `auto_export` has no effect on this sync.
    bridge->run_sync_now({{"database", "page.db"}});
    bridge->scheduler().scheduler().wait_idle();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].database, data_dir / "page.db");
    EXPECT_TRUE(exports.empty());

    ASSERT_EQ(bridge->enable_scheduler({{"interval", "30m"}, {"database", "stored.db"}})["ok"], true);
    ASSERT_EQ(bridge->disable_scheduler()["ok"], true);
    const json stored = settings()["scheduler"];
    EXPECT_EQ(stored["enabled"], false);
    EXPECT_EQ(stored["interval"], "30m");
    EXPECT_EQ(stored["database"], "stored.db");
    EXPECT_EQ(bridge->get_scheduler_status()["enabled"], false);

    // A rejected interval must leave the stored schedule untouched, so the check below still finds
    // "30m".
    const json bad = bridge->enable_scheduler({{"interval", "xh"}});
    EXPECT_EQ(bad["ok"], false);
    EXPECT_EQ(settings()["scheduler"]["interval"], "30m");
}

TEST_F(ScheduledSyncTest, MissedRunStaysVisibleAfterARestart) {
    {
        auto bridge = start_bridge();
        bridge->enable_scheduler({{"interval", "6h"}});
        // From 12:00 to 22:00 local, four hours past the run due at 18:00. That run is recorded as
        // missed, and a single sync makes up for it.
        clock.advance(hours(10));  // asleep through 18:00 local
        bridge->scheduler().scheduler().wait_idle();
        EXPECT_EQ(syncs.size(), 1u);  // the one catch-up
        const json status = bridge->get_scheduler_status();
        EXPECT_EQ(status["last_missed_time"], "2024-05-01T18:00:00+02:00");
    }
    const json stored = settings()["scheduler"];
    EXPECT_EQ(stored["last_missed_message"], "Scheduled sync at 2024-05-01T18:00:00+02:00 was missed and skipped");

    auto restarted = start_bridge();
    restarted->scheduler().scheduler().wait_idle();
    // The catch-up sync is newer than the missed run, so the restart must not sync again, though
    // it still reports the missed time from the file.
    EXPECT_EQ(syncs.size(), 1u);
    EXPECT_EQ(restarted->get_scheduler_status()["last_missed_time"], "2024-05-01T18:00:00+02:00");

    // The page polls the status every few seconds; an unchanged file is left alone.
    const auto file_id = [this] {
        struct stat status {};
        EXPECT_EQ(::stat(settings_path().c_str(), &status), 0);
        // A save that puts a new file in the place of the old one shows up as a changed inode
        // number, even if the content is the same.
        return status.st_ino;
    };
    const auto before = file_id();
    for (int i = 0; i < 3; ++i) restarted->get_scheduler_status();
    EXPECT_EQ(file_id(), before) << "the settings file was written again";
}

TEST_F(ScheduledSyncTest, ScheduledSyncWaitsForThePagesSyncOnTheSameDatabase) {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    sync_hook = [this, &started, released](const StopToken&) {
        if (sync_count() != 1) return;
        started.set_value();
        ASSERT_EQ(released.wait_for(seconds(20)), std::future_status::ready);
    };
    auto bridge = start_bridge();
    test::LogCapture logs;
    ASSERT_EQ(api.sync({{"database", "mine.db"}}), json({{"ok", true}}));
    ASSERT_EQ(started.get_future().wait_for(seconds(20)), std::future_status::ready);

    bridge->run_sync_now({{"database", "mine.db"}});
    for (int i = 0; i < 2000 && !logs.contains("INFO", "Waiting for another operation on"); ++i)
        std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(sync_count(), 1u);
    release.set_value();
    runner.wait_idle();
    bridge->scheduler().scheduler().wait_idle();
    EXPECT_EQ(sync_count(), 2u);
    EXPECT_EQ(max_running, 1);
    EXPECT_EQ(settings()["scheduler"]["last_sync_success"], true);
}

}  // namespace
}  // namespace larkbox::desktop
