/*
 * Drives SchedulerManager through automatic, manual, missed and overlapping runs on a clock that
 * moves only when a test moves it. The fixture is both ends of the manager: its sync function
 * counts calls and can be told to throw, block or report problems, and its completion handler
 * stores the outcomes. Tests move the clock, wait until the scheduler is idle, and then compare
 * outcomes, status and log. Waiting before checking matters, because runs don't happen on the
 * test's own thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "schedule/schedule_trigger.h"
#include "schedule/scheduler_manager.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

namespace larkbox::schedule {
namespace {

using namespace std::chrono;
using test::utc_time;

constexpr seconds plus_two{2 * 3600};
constexpr auto bounded_wait = seconds(20);  // only ever reached when a test fails

// A manager on a hand-driven clock that starts at 12:00 local time
// (10:00 UTC), with a sync function and a completion handler that record
// what happened.
class SchedulerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.set_sync_function([this] { return sync(); });
    }

    // Moves the clock and lets every run that came due finish.
    void advance(system_clock::duration by) {
        clock.advance(by);
        // Without this wait a test could read the outcomes before the run has reported.
        manager.scheduler().wait_idle();
    }

    // Returns a copy made under the lock, because the completion handler may append while a test
    // is reading.
    std::vector<std::pair<RunOutcome, std::string>> outcomes() {
        const std::lock_guard lock(mutex);
        return completed;
    }

    std::optional<std::string> sync() {
        // Counts the calls under way, this one included, so a second call overlapping the first
        // would see 2.
        const int running = ++running_now;
        max_running = std::max(max_running.load(), running);
        // Call numbers start at 1, and the behaviours use them to treat a certain run differently.
        const int call = ++sync_calls;
        std::function<void(int)> behaviour;
        std::function<std::optional<std::string>(int)> problems;
        {
            // Copies both functions and lets go of the lock before calling them. A behaviour that
            // blocks would otherwise hold the mutex and block outcomes() and the completion
            // handler too.
            const std::lock_guard lock(mutex);
            behaviour = sync_behaviour;
            problems = sync_problems;
        }
        try {
            if (behaviour) behaviour(call);
        } catch (...) {
            // The count has to drop on this path as well, or a failed run would look as if it were
            // still going. The exception is passed on because it is how the manager learns of the
            // failure.
            --running_now;
            throw;
        }
        --running_now;
        // Asked only when the behaviour didn't throw; nullopt means that nothing was left undone.
        return problems ? problems(call) : std::nullopt;
    }

    test::FakeClock clock{utc_time(10), plus_two};
    std::mutex mutex;
    std::vector<std::pair<RunOutcome, std::string>> completed;
    std::function<void(int)> sync_behaviour;
    // What a run that returns says it left undone.
    std::function<std::optional<std::string>(int)> sync_problems;
    std::atomic<int> sync_calls{0};
    std::atomic<int> running_now{0};
    std::atomic<int> max_running{0};
    // Declared last, so it is built after the clock and the members its callbacks use, and
    // destroyed before them.
    SchedulerManager manager{[this](RunOutcome outcome, const std::string& message) {
                                 const std::lock_guard lock(mutex);
                                 completed.emplace_back(outcome, message);
                             },
                             clock};
};

TEST_F(SchedulerManagerTest, StatusBeforeEnablingAndWithoutSyncFunction) {
    EXPECT_FALSE(manager.get_status().enabled);
    EXPECT_FALSE(manager.get_status().next_run_time);

    // Has no completion handler and no sync function. Enabling throws, whereas a manual run just
    // logs a warning and leaves the scheduler stopped.
    SchedulerManager bare(nullptr, clock);
    EXPECT_THROW(bare.enable_auto_sync("1h"), SyncFunctionNotSetError);
    test::LogCapture logs;
    bare.run_sync_now();
    EXPECT_TRUE(logs.contains("WARNING", "Cannot run sync: sync function not set"));
    EXPECT_FALSE(bare.scheduler().running());
}

TEST_F(SchedulerManagerTest, EachRunReportsItsOwnOutcomeAndTheNextRunStillHappens) {
    // The first call throws, the second succeeds and the third returns a problem, which gives the
    // three outcomes in that order.
    sync_behaviour = [](int call) {
        if (call == 1) throw std::runtime_error("network down");
    };
    sync_problems = [](int call) -> std::optional<std::string> {
        if (call == 3) return "2 of 9 notes could not be downloaded";
        return std::nullopt;
    };
    // Returns the next run time in local time, one hour after the 12:00 start.
    EXPECT_EQ(manager.enable_auto_sync(" 1H "), "2024-05-01T13:00:00+02:00");
    advance(minutes(59));
    EXPECT_TRUE(outcomes().empty());
    advance(minutes(1));
    // The hours are advanced one at a time, since a single jump over several run times would bring
    // one run for all of them.
    advance(hours(1));
    advance(hours(1));
    const std::vector<std::pair<RunOutcome, std::string>> expected = {
        {RunOutcome::failed, "Automatic sync failed: network down"},
        {RunOutcome::succeeded, "Automatic sync completed successfully"},
        {RunOutcome::problems, "Automatic sync finished with problems: 2 of 9 notes could not be downloaded"}};
    EXPECT_EQ(outcomes(), expected);

    const auto status = manager.get_status();
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.next_run_time, "2024-05-01T16:00:00+02:00");
    EXPECT_EQ(status.last_run_time, "2024-05-01T15:00:00+02:00");
    EXPECT_FALSE(status.last_missed_time);
}

TEST_F(SchedulerManagerTest, BadCountFailsTheEnableAndRemovesTheOldJob) {
    // The first schedule has to be in place, or the checks below would pass without showing that
    // it was removed.
    ASSERT_TRUE(manager.enable_auto_sync("1h"));
    try {
        manager.enable_auto_sync("xh");
        ADD_FAILURE() << "a count of x was accepted";
    } catch (const InvalidIntervalError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a whole number of hours");
    }
    EXPECT_FALSE(manager.get_status().enabled);
    // Long enough for the old hourly job to have come due five times.
    advance(hours(5));
    EXPECT_EQ(sync_calls, 0);
}

TEST_F(SchedulerManagerTest, RunOnStartupSyncsAtOnceAndKeepsTheTimer) {
    // The second argument asks for a run at once. It is reported as a manual sync, and the
    // returned time is still that of the daily timer.
    EXPECT_EQ(manager.enable_auto_sync("daily", true), "2024-05-02T02:00:00+02:00");
    manager.scheduler().wait_idle();
    const std::vector<std::pair<RunOutcome, std::string>> expected = {
        {RunOutcome::succeeded, "Manual sync completed successfully"}};
    EXPECT_EQ(outcomes(), expected);
    EXPECT_TRUE(manager.get_status().enabled);

    manager.disable_auto_sync();
    EXPECT_FALSE(manager.get_status().enabled);
    // Passes 02:00, when the disabled daily job would have run, so the count stays at the startup
    // run.
    advance(hours(24));
    EXPECT_EQ(sync_calls, 1);
}

TEST_F(SchedulerManagerTest, MissedAutomaticRunQueuesOneCatchUp) {
    test::LogCapture logs;
    manager.enable_auto_sync("6h");
    // The machine sleeps through 18:00 and wakes at 22:00, past the grace.
    advance(hours(10));
    // The missed 18:00 run does not report an outcome itself; the catch-up that replaces it is
    // reported as a manual sync.
    const std::vector<std::pair<RunOutcome, std::string>> expected = {
        {RunOutcome::succeeded, "Manual sync completed successfully"}};
    EXPECT_EQ(outcomes(), expected);
    const auto status = manager.get_status();
    EXPECT_EQ(status.last_missed_time, "2024-05-01T18:00:00+02:00");
    EXPECT_EQ(status.last_missed_message, "Scheduled sync at 2024-05-01T18:00:00+02:00 was missed and skipped");
    EXPECT_EQ(status.next_run_time, "2024-05-02T00:00:00+02:00");
    EXPECT_EQ(logs.count("INFO", "Running one catch-up sync after missed automatic run"), 1);

    // Waking within the grace of the latest of several passed run times
    // runs once for all of them and misses none.
    advance(hours(20));
    // The clock went from 22:00 to 18:00 the next day, past 00:00, 06:00 and 12:00 and exactly
    // onto 18:00. One run stands for the four, which together with the catch-up makes two calls.
    EXPECT_EQ(sync_calls, 2);
    EXPECT_EQ(outcomes().back(),
              std::make_pair(RunOutcome::succeeded, std::string("Automatic sync completed successfully")));
    // Still the time from the first sleep, so the second jump recorded no miss.
    EXPECT_EQ(manager.get_status().last_missed_time, "2024-05-01T18:00:00+02:00");
}

TEST_F(SchedulerManagerTest, RunsNeverOverlapAndAMissedManualRunQueuesNothing) {
    std::promise<void> started;
    std::promise<void> release;
    // Shared because std::function needs a lambda that can be copied, and a plain future can't be.
    std::shared_future<void> released = release.get_future().share();
    sync_behaviour = [&started, released](int call) {
        // Later calls return at once, since setting the promise a second time would throw.
        if (call != 1) return;
        started.set_value();
        ASSERT_EQ(released.wait_for(bounded_wait), std::future_status::ready);
    };
    test::LogCapture logs;
    manager.run_sync_now();
    ASSERT_EQ(started.get_future().wait_for(bounded_wait), std::future_status::ready);

    // Queued while the first run is under way; by the time that run ends
    // the queued one is four hours old.
    manager.run_sync_now();
    // Moves the clock directly and not through advance(), whose wait for an idle scheduler would
    // hang on the blocked run.
    clock.advance(hours(4));
    release.set_value();
    manager.scheduler().wait_idle();

    // The queued run was skipped as too old, so the first call remains the only one.
    EXPECT_EQ(sync_calls, 1);
    EXPECT_EQ(max_running, 1);
    EXPECT_EQ(logs.count("WARNING", "was missed and skipped"), 1);
    // A catch-up follows a missed automatic run, not a missed manual one.
    EXPECT_FALSE(logs.contains("INFO", "catch-up"));
    EXPECT_FALSE(manager.scheduler().has_job(SchedulerManager::manual_job_id));
}

TEST_F(SchedulerManagerTest, ShutdownDoesNotWaitForARunningSync) {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    sync_behaviour = [&started, released](int) {
        started.set_value();
        ASSERT_EQ(released.wait_for(bounded_wait), std::future_status::ready);
    };
    manager.run_sync_now();
    ASSERT_EQ(started.get_future().wait_for(bounded_wait), std::future_status::ready);
    test::LogCapture logs;
    // The sync is still blocked here. If shutdown waited for it, the bounded wait in the sync
    // would run out and fail the test.
    manager.shutdown();
    EXPECT_TRUE(logs.contains("INFO", "Scheduler shutdown"));
    EXPECT_FALSE(manager.scheduler().running());
    // Lets the blocked run end once the checks are done.
    release.set_value();
}

}  // namespace
}  // namespace larkbox::schedule
