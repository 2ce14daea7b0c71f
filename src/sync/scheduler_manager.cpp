/*
 * Connects a job scheduler to a sync function supplied by the caller and reports its state as
 * JSON. Enabling replaces the automatic job, starts the scheduler and may queue a manual run; both
 * jobs end in `run`, which calls the function and passes the outcome to the completion callback.
 * Events from the scheduler come back through `on_job_event`, which records run times and follows
 * a missed automatic run with a manual one. `mutex_` guards the shared state and is not held
 * during calls into `scheduler_`, the sync function or the callback.
 */
#include "sync/scheduler_manager.h"

#include <cctype>

#include "common/iso_datetime.h"
#include "common/log.h"
#include "sync/schedule_trigger.h"

namespace larkbox {

namespace {

using nlohmann::json;

const Logger logger = get_logger("scheduler");

const JobOptions default_job_options{false, std::chrono::seconds(DEFAULT_MISFIRE_GRACE_SECONDS)};
const JobOptions auto_job_options{true, std::chrono::seconds(DEFAULT_MISFIRE_GRACE_SECONDS)};

// Needs a non-null pointer, as `std::rethrow_exception` requires; the callers pass
// `std::current_exception()` from inside a catch block.
std::string error_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

SchedulerManager::SchedulerManager(CompletionCallback on_sync_complete, const Clock& clock)
    : clock_(clock),
      utc_offset_(clock.utc_offset(clock.now())),
      on_sync_complete_(std::move(on_sync_complete)),
      scheduler_(clock, default_job_options) {
    // The listener captures `this`, so the object must stay at one address, which the deleted copy
    // operations ensure.
    scheduler_.add_listener([this](const JobEvent& event) { on_job_event(event); });
}

// Repeated calls do nothing while the scheduler is running, which lets `enable_auto_sync` and
// `run_sync_now` call it without asking first. The flag is switched under the lock, so of two
// threads calling at once only one starts the scheduler.
void SchedulerManager::start() {
    {
        const std::lock_guard lock(mutex_);
        if (is_running_) return;
        is_running_ = true;
    }
    scheduler_.start();
    logger.info("Scheduler started");
}

void SchedulerManager::shutdown() {
    {
        const std::lock_guard lock(mutex_);
        if (!is_running_) return;
        is_running_ = false;
    }
    scheduler_.shutdown();
    logger.info("Scheduler shutdown");
}

void SchedulerManager::set_sync_function(SyncFunction sync_func) {
    const std::lock_guard lock(mutex_);
    sync_func_ = std::move(sync_func);
}

json SchedulerManager::enable_auto_sync(const std::string& interval, bool run_on_startup) {
    {
        // The lock ends with this block because `start` and `run_sync_now` take the same mutex,
        // which is not recursive; holding it further would deadlock.
        const std::lock_guard lock(mutex_);
        if (!sync_func_) return {{"ok", false}, {"error", "Sync function not set"}};
    }
    try {
        disable_auto_sync();
        auto trigger = parse_interval(interval, clock_.now(), utc_offset_);
        scheduler_.add_job(auto_job_id, "Automatic Sync", [this] { run("automatic"); }, std::move(trigger),
                           auto_job_options);
        start();
        if (run_on_startup) run_sync_now();
        // Null when the trigger has no further run; `get<std::string>` would throw on that, so the
        // log line tests it first.
        const json next_run = format_run_time(scheduler_.next_run_time(auto_job_id));
        logger.info("Automatic sync enabled with interval: {}, next automatic run: {}", interval,
                    next_run.is_null() ? "None" : next_run.get<std::string>());
        return {{"ok", true}, {"enabled", true}, {"interval", interval}, {"next_run_time", next_run}};
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Failed to enable auto sync", std::current_exception());
        return {{"ok", false}, {"error", error_text(std::current_exception())}};
    }
}

json SchedulerManager::disable_auto_sync() {
    try {
        if (scheduler_.remove_job(auto_job_id)) logger.info("Auto sync disabled");
        return {{"ok", true}, {"enabled", false}};
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Failed to disable auto sync", std::current_exception());
        return {{"ok", false}, {"error", error_text(std::current_exception())}};
    }
}

json SchedulerManager::get_status() const {
    // The presence of an automatic run time is what counts as enabled; the scheduler is asked
    // before the lock is taken.
    const auto next_run = scheduler_.next_run_time(auto_job_id);
    const std::lock_guard lock(mutex_);
    if (!next_run) return {{"ok", true}, {"enabled", false}, {"next_run_time", nullptr}, {"last_run_time", nullptr}};
    return {{"ok", true},
            {"enabled", true},
            {"next_run_time", format_run_time(next_run)},
            {"last_run_time", text_or_null(last_run_time_)},
            {"last_missed_time", text_or_null(last_missed_time_)},
            {"last_missed_message", text_or_null(last_missed_message_)}};
}

void SchedulerManager::run_sync_now() {
    {
        const std::lock_guard lock(mutex_);
        if (!sync_func_) {
            logger.warning("Cannot run sync: sync function not set");
            return;
        }
    }
    start();
    const TimePoint run_at = scheduler_.add_job(manual_job_id, "Manual Sync Now", [this] { run("manual"); });
    const json auto_run = format_run_time(scheduler_.next_run_time(auto_job_id));
    logger.info("Manual sync queued: run_at={}, next_automatic_run={}", format_run_time(run_at).get<std::string>(),
                auto_run.is_null() ? "None" : auto_run.get<std::string>());
}

void SchedulerManager::run(const std::string& source) {
    SyncFunction sync_func;
    {
        const std::lock_guard lock(mutex_);
        // Calling a copy leaves the mutex free during a long sync, so status queries and
        // `set_sync_function` do not wait for it; a newly set function takes effect with the next
        // run.
        sync_func = sync_func_;
    }
    if (!sync_func) {
        logger.error("Sync function not set");
        return;
    }
    std::string capitalised = source;
    capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));

    logger.info("Starting {} sync...", source);
    bool success = false;
    std::string message;
    try {
        sync_func();
        success = true;
        message = capitalised + " sync completed successfully";
        logger.info("{}", message);
    } catch (...) {
        message = capitalised + " sync failed: " + error_text(std::current_exception());
        logger.log_with_trace(LogLevel::error, message, std::current_exception());
    }
    if (!on_sync_complete_) return;
    try {
        // An exception from the callback is logged and goes no further, and it does not turn a
        // successful run into a failed one.
        on_sync_complete_(success, message);
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Error in sync completion callback", std::current_exception());
    }
}

void SchedulerManager::on_job_event(const JobEvent& event) {
    const std::string scheduled = format_run_time(event.scheduled_run_time).get<std::string>();
    if (event.kind != JobEventKind::missed) {
        const std::lock_guard lock(mutex_);
        // This is the planned time of the run, not the moment it finished.
        last_run_time_ = scheduled;
        return;
    }
    const std::string message = "Scheduled sync at " + scheduled + " was missed and skipped";
    bool catch_up = false;
    {
        const std::lock_guard lock(mutex_);
        last_missed_time_ = scheduled;
        last_missed_message_ = message;
        // Only the automatic job gets a catch-up. A missed manual run must not queue another, or
        // repeated misses could go on queueing themselves.
        catch_up = event.job_id == auto_job_id && sync_func_;
    }
    logger.warning("{}", message);
    if (catch_up) {
        logger.info("Running one catch-up sync after missed automatic run");
        run_sync_now();
    }
}

json SchedulerManager::format_run_time(std::optional<TimePoint> time) const {
    if (!time) return nullptr;
    return format_local_iso_datetime(*time, clock_);
}

}  // namespace larkbox
