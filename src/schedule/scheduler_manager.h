#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/errors.h"
#include "schedule/job_scheduler.h"

namespace larkbox::schedule {

inline constexpr int DEFAULT_MISFIRE_GRACE_SECONDS = 10800;

// The timer cannot be switched on before its owner has said what to run.
class SyncFunctionNotSetError : public LarkboxError {
public:
    SyncFunctionNotSetError() : LarkboxError("Sync function not set") {}
};

// Where the timer stands. Times are local ISO texts; an empty one never happened.
struct SchedulerStatus {
    bool enabled = false;
    std::optional<std::string> next_run_time;
    std::optional<std::string> last_run_time;
    std::optional<std::string> last_missed_time;
    std::optional<std::string> last_missed_message;
};

// How a run ended. A run that finished but left work undone (notes still
// waiting) is not a success, and must not be shown as one; nor is a run the
// person stopped, which is no failure either.
enum class RunOutcome { succeeded, problems, failed, stopped };

// "succeeded", "problems", "failed" or "stopped", as the settings file and the page hold it.
const char* run_outcome_name(RunOutcome outcome);

// Runs the desktop's synchronisation on a timer ("auto_sync") and once on
// demand ("manual_sync"), in the background. It does not know how to sync:
// its owner hands it the function to run and hears of every run's outcome.
class SchedulerManager {
public:
    using CompletionCallback = std::function<void(RunOutcome outcome, const std::string& message)>;
    // Returns nothing when the run did all its work, else the sentence that
    // says what it left undone; a failure is raised.
    using SyncFunction = std::function<std::optional<std::string>()>;

    static constexpr const char* auto_job_id = "auto_sync";
    static constexpr const char* manual_job_id = "manual_sync";

    // Nothing runs until `start`. The clock must outlive the manager.
    explicit SchedulerManager(CompletionCallback on_sync_complete, const Clock& clock = system_clock());
    SchedulerManager(const SchedulerManager&) = delete;
    SchedulerManager& operator=(const SchedulerManager&) = delete;

    void start();
    // Returns without waiting for a run that is under way.
    void shutdown();

    // Both jobs call the function set last.
    void set_sync_function(SyncFunction sync_func);

    // Replaces the timer with one for `interval` (see parse_interval) and
    // returns its next run time. Throws SyncFunctionNotSetError before a
    // sync function is set, and InvalidIntervalError for a count that is not
    // usable, which leaves no timer running.
    std::optional<std::string> enable_auto_sync(const std::string& interval = "6h", bool run_on_startup = false);
    void disable_auto_sync();
    SchedulerStatus get_status() const;
    // Queues one run at once, replacing a queued one that has not started.
    void run_sync_now();

    JobScheduler& scheduler() { return scheduler_; }

private:
    void run(const std::string& source);
    void on_job_event(const JobEvent& event);
    std::optional<std::string> format_run_time(std::optional<TimePoint> time) const;

    const Clock& clock_;
    const std::chrono::seconds utc_offset_;  // the local offset at creation; cron times use it
    const CompletionCallback on_sync_complete_;

    mutable std::mutex mutex_;  // guards the members below
    SyncFunction sync_func_;
    bool is_running_ = false;
    std::optional<std::string> last_run_time_;
    std::optional<std::string> last_missed_time_;
    std::optional<std::string> last_missed_message_;

    // Last, so that its worker stops before the members its runs use go away.
    JobScheduler scheduler_;
};

}  // namespace larkbox::schedule
