/*
 * Drives one sync function from two scheduler jobs, a repeating automatic one and a manual one
 * that runs once. Both jobs end in run, which turns the function's result or exception into an
 * outcome and a message for the completion callback. The scheduler's events come back through
 * on_job_event, which records run and miss times and queues a manual run after a missed automatic
 * one. mutex_ is held only to read or change members, not while calling the scheduler, the sync
 * function or the callback.
 */
#include "schedule/scheduler_manager.h"

#include <cctype>

#include "common/interrupt.h"
#include "common/iso_datetime.h"
#include "common/log.h"
#include "schedule/schedule_trigger.h"

namespace larkbox::schedule {

namespace {

const Logger logger = get_logger("scheduler");

const JobOptions default_job_options{false, std::chrono::seconds(DEFAULT_MISFIRE_GRACE_SECONDS)};
// Coalesced, so a timer that falls several periods behind makes one run, not one for each period.
const JobOptions auto_job_options{true, std::chrono::seconds(DEFAULT_MISFIRE_GRACE_SECONDS)};

// The pointer belongs to `text`, which must outlive its use.
const char* text_or_none(const std::optional<std::string>& text) { return text ? text->c_str() : "None"; }

}  // namespace

const char* run_outcome_name(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::succeeded: return "succeeded";
        case RunOutcome::problems: return "problems";
        case RunOutcome::stopped: return "stopped";
        // Leaves the switch for the shared return, which also covers a value outside the enum.
        case RunOutcome::failed: break;
    }
    return "failed";
}

SchedulerManager::SchedulerManager(CompletionCallback on_sync_complete, const Clock& clock)
    : clock_(clock),
      utc_offset_(clock.utc_offset(clock.now())),
      on_sync_complete_(std::move(on_sync_complete)),
      scheduler_(clock, default_job_options) {
    scheduler_.add_listener([this](const JobEvent& event) { on_job_event(event); });
}

void SchedulerManager::start() {
    {
        const std::lock_guard lock(mutex_);
        if (is_running_) return;
        is_running_ = true;
    }
    // Called without mutex_: the scheduler may join a worker whose last run still needs that
    // mutex.
    scheduler_.start();
    logger.info("Scheduler started");
}

void SchedulerManager::shutdown() {
    {
        const std::lock_guard lock(mutex_);
        if (!is_running_) return;
        is_running_ = false;
    }
    // The jobs stay in the scheduler, so a later start carries on with them.
    scheduler_.shutdown();
    logger.info("Scheduler shutdown");
}

void SchedulerManager::set_sync_function(SyncFunction sync_func) {
    const std::lock_guard lock(mutex_);
    sync_func_ = std::move(sync_func);
}

std::optional<std::string> SchedulerManager::enable_auto_sync(const std::string& interval, bool run_on_startup) {
    {
        const std::lock_guard lock(mutex_);
        // Thrown before the old timer is removed, so that timer stays.
        if (!sync_func_) throw SyncFunctionNotSetError();
    }
    try {
        // Comes before parsing, so an unusable interval leaves no timer behind rather than the old
        // one.
        disable_auto_sync();
        auto trigger = parse_interval(interval, clock_.now(), utc_offset_);
        scheduler_.add_job(
            auto_job_id, "Automatic Sync", [this] { run("automatic"); }, std::move(trigger), auto_job_options);
        start();
        if (run_on_startup) run_sync_now();
        auto next_run = format_run_time(scheduler_.next_run_time(auto_job_id));
        logger.info("Automatic sync enabled with interval: {}, next automatic run: {}", interval,
                    text_or_none(next_run));
        return next_run;
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Failed to enable auto sync", std::current_exception());
        throw;
    }
}

void SchedulerManager::disable_auto_sync() {
    try {
        if (scheduler_.remove_job(auto_job_id)) logger.info("Auto sync disabled");
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Failed to disable auto sync", std::current_exception());
        throw;
    }
}

SchedulerStatus SchedulerManager::get_status() const {
    const auto next_run = scheduler_.next_run_time(auto_job_id);
    // The job's presence decides, not whether the scheduler is running. Without a timer the last
    // run and last miss are left out as well, even if they are known.
    if (!next_run) return {};
    const std::lock_guard lock(mutex_);
    return {true, format_run_time(next_run), last_run_time_, last_missed_time_, last_missed_message_};
}

void SchedulerManager::run_sync_now() {
    {
        const std::lock_guard lock(mutex_);
        if (!sync_func_) {
            logger.warning("Cannot run sync: sync function not set");
            return;
        }
    }
    // A manual run starts the scheduler if need be, so it works without a timer.
    start();
    // Without a trigger the job is due at once, but it waits its turn behind a run under way. The
    // default grace time applies, so after more than three hours' waiting it counts as missed.
    const TimePoint run_at = scheduler_.add_job(manual_job_id, "Manual Sync Now", [this] { run("manual"); });
    const auto auto_run = format_run_time(scheduler_.next_run_time(auto_job_id));
    logger.info("Manual sync queued: run_at={}, next_automatic_run={}", *format_run_time(run_at),
                text_or_none(auto_run));
}

void SchedulerManager::run(const std::string& source) {
    SyncFunction sync_func;
    {
        const std::lock_guard lock(mutex_);
        // Copied so that a long sync does not hold the mutex; a function set meanwhile takes
        // effect from the next run.
        sync_func = sync_func_;
    }
    if (!sync_func) {
        logger.error("Sync function not set");
        return;
    }
    std::string capitalised = source;
    capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));

    logger.info("Starting {} sync...", source);
    // Stays as it is for the catch-all below, which only fills in the message.
    RunOutcome outcome = RunOutcome::failed;
    std::string message;
    // Exceptions from the sync end here, so the scheduler reports a failed sync as a finished job;
    // the callback is what learns of the failure.
    try {
        const std::optional<std::string> problems = sync_func();
        if (problems) {
            outcome = RunOutcome::problems;
            message = capitalised + " sync finished with problems: " + *problems;
            logger.warning("{}", message);
        } else {
            outcome = RunOutcome::succeeded;
            message = capitalised + " sync completed successfully";
            logger.info("{}", message);
        }
    } catch (const InterruptedError&) {
        outcome = RunOutcome::stopped;
        message = capitalised + " sync was stopped; the notes downloaded so far are kept";
        logger.info("{}", message);
    } catch (...) {
        message = capitalised + " sync failed: " + error_text(std::current_exception());
        logger.log_with_trace(LogLevel::error, message, std::current_exception());
    }
    if (!on_sync_complete_) return;
    try {
        // Runs on the worker thread before the job's event is sent, so a status read from here
        // still shows the previous last run time.
        on_sync_complete_(outcome, message);
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Error in sync completion callback", std::current_exception());
    }
}

void SchedulerManager::on_job_event(const JobEvent& event) {
    const std::string scheduled = *format_run_time(event.scheduled_run_time);
    if (event.kind != JobEventKind::missed) {
        const std::lock_guard lock(mutex_);
        // This is the time the run was scheduled for, not when it began or ended, and manual runs
        // count too.
        last_run_time_ = scheduled;
        return;
    }
    const std::string message = "Scheduled sync at " + scheduled + " was missed and skipped";
    bool catch_up = false;
    {
        const std::lock_guard lock(mutex_);
        last_missed_time_ = scheduled;
        last_missed_message_ = message;
        // Only the automatic job is caught up. A missed manual run is not queued again, so
        // catch-up runs cannot breed more of themselves.
        catch_up = event.job_id == auto_job_id && sync_func_;
    }
    logger.warning("{}", message);
    if (catch_up) {
        logger.info("Running one catch-up sync after missed automatic run");
        // Called after the lock is released, since run_sync_now takes mutex_ itself. With a 6-hour
        // timer, a 06:00 run first seen at 10:00 is past the 3-hour grace: one manual run is
        // queued at once and the timer goes on at 12:00.
        run_sync_now();
    }
}

std::optional<std::string> SchedulerManager::format_run_time(std::optional<TimePoint> time) const {
    if (!time) return std::nullopt;
    return format_local_iso_datetime(*time, clock_);
}

}  // namespace larkbox::schedule
