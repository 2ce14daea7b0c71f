/*
 * Runs jobs on one worker thread that sleeps until the earliest next run time, takes that job's
 * due times and calls the job. The job map, listener list and flags are read and changed under
 * mutex_, but jobs and listeners are called with it released. Adding or removing a job wakes the
 * worker, which then picks the earliest job afresh. busy_ marks the stretch in which the worker
 * runs without the lock, so that wait_idle does not take it for rest.
 */
#include "schedule/job_scheduler.h"

#include "common/iso_datetime.h"
#include "common/log.h"

namespace larkbox::schedule {

namespace {

const Logger logger = get_logger("scheduler");

}  // namespace

JobScheduler::JobScheduler(const Clock& clock, JobOptions default_options)
    : clock_(clock), default_options_(default_options) {}

JobScheduler::~JobScheduler() {
    shutdown();
    // shutdown only sets the flag and wakes the worker; the join does the waiting. Destroying a
    // std::thread that is still joinable would end the process.
    if (worker_.joinable()) worker_.join();
}

void JobScheduler::add_listener(Listener listener) {
    const std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

TimePoint JobScheduler::add_job(const std::string& id, std::string name, std::function<void()> func,
                                std::unique_ptr<ScheduleTrigger> trigger, std::optional<JobOptions> options) {
    const TimePoint now = clock_.now();
    Job job;
    job.name = std::move(name);
    // Shared, so that the worker's copy keeps the function alive when the job is removed or
    // replaced during its run.
    job.func = std::make_shared<const std::function<void()>>(std::move(func));
    job.options = options.value_or(default_options_);
    if (trigger) {
        const auto first = trigger->next_fire_time(now);
        // Thrown before the map is touched, so a job already held under this id stays as it was.
        if (!first) throw std::invalid_argument("The schedule of job '" + id + "' never fires");
        job.next_run_time = *first;
    } else {
        job.next_run_time = now;
    }
    job.trigger = std::move(trigger);
    // Kept apart because the job is moved into the map, where the worker may change or erase it as
    // soon as the lock is gone.
    const TimePoint first_run = job.next_run_time;
    {
        const std::lock_guard lock(mutex_);
        // A replacement gets a new number too, so it falls behind other jobs due at the same
        // moment.
        job.order = next_order_++;
        jobs_.insert_or_assign(id, std::move(job));
    }
    wakeup_.notify_all();
    return first_run;
}

bool JobScheduler::remove_job(const std::string& id) {
    bool removed = false;
    {
        const std::lock_guard lock(mutex_);
        removed = jobs_.erase(id) > 0;
    }
    // The worker may be sleeping towards the removed job's time, and wait_idle may be waiting for
    // just this job.
    if (removed) {
        wakeup_.notify_all();
        became_idle_.notify_all();
    }
    return removed;
}

bool JobScheduler::has_job(const std::string& id) const {
    const std::lock_guard lock(mutex_);
    return jobs_.contains(id);
}

std::optional<TimePoint> JobScheduler::next_run_time(const std::string& id) const {
    const std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::nullopt;
    return it->second.next_run_time;
}

void JobScheduler::start() {
    std::unique_lock lock(mutex_);
    if (running_) return;
    // A worker told to stop may still be finishing its last run.
    if (worker_.joinable()) {
        // Joined without the mutex, because the old worker needs it to leave its loop; holding it
        // here would deadlock.
        std::thread previous = std::move(worker_);
        lock.unlock();
        previous.join();
        lock.lock();
    }
    running_ = true;
    worker_ = std::thread([this] { work(); });
}

void JobScheduler::shutdown() {
    {
        const std::lock_guard lock(mutex_);
        running_ = false;
    }
    wakeup_.notify_all();
    became_idle_.notify_all();
}

bool JobScheduler::running() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

void JobScheduler::wait_idle() {
    std::unique_lock lock(mutex_);
    // A job that has come due counts as not idle even before the worker wakes, so a caller that
    // has just moved the clock does not return too early.
    became_idle_.wait(lock, [this] { return !running_ || idle(clock_.now()); });
}

bool JobScheduler::idle(TimePoint now) const {
    // Checked apart from the map, since a job that runs once is already erased while its function
    // runs. The caller holds mutex_.
    if (busy_) return false;
    for (const auto& [id, job] : jobs_)
        if (job.next_run_time <= now) return false;
    return true;
}

std::map<std::string, JobScheduler::Job>::iterator JobScheduler::earliest_job() {
    auto earliest = jobs_.end();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (earliest == jobs_.end() || it->second.next_run_time < earliest->second.next_run_time ||
            (it->second.next_run_time == earliest->second.next_run_time && it->second.order < earliest->second.order))
            earliest = it;
    }
    return earliest;
}

// Takes every run time of the job up to now, moves the job to its next run
// time after now (or drops it when it has none) and says which of the taken
// times run and which were missed.
std::vector<JobScheduler::DueRun> JobScheduler::take_due_runs(std::map<std::string, Job>::iterator job, TimePoint now) {
    // Copied, because the job may be erased below while the grace time is still needed.
    const auto grace = job->second.options.misfire_grace_time;
    std::vector<TimePoint> due;
    std::optional<TimePoint> time = job->second.next_run_time;
    // An hourly job due at 10:00 and looked at at 12:30 yields 10:00, 11:00 and 12:00 and moves on
    // to 13:00. With coalesce each time overwrites the one before, leaving 12:00 alone.
    while (time && *time <= now) {
        if (job->second.options.coalesce && !due.empty())
            due.back() = *time;
        else
            due.push_back(*time);
        // Without a trigger no time follows, so the job runs once and is dropped.
        time = job->second.trigger ? job->second.trigger->next_fire_time(*time) : std::nullopt;
    }
    if (time)
        job->second.next_run_time = *time;
    else
        jobs_.erase(job);

    std::vector<DueRun> runs;
    // A delay of exactly the grace time still runs. Lateness is measured at `now`, when the batch
    // is taken, not when each run begins.
    for (TimePoint scheduled : due) runs.push_back({scheduled, grace && now - scheduled > *grace});
    return runs;
}

void JobScheduler::emit(const JobEvent& event) {
    std::vector<Listener> listeners;
    {
        const std::lock_guard lock(mutex_);
        // Copied so that listeners are called without the lock; one that calls back into the
        // scheduler would otherwise block on mutex_.
        listeners = listeners_;
    }
    for (const Listener& listener : listeners) {
        // An exception leaving the worker thread would end the process, and the remaining
        // listeners would not hear of the event.
        try {
            listener(event);
        } catch (...) {
            logger.log_with_trace(LogLevel::error, "Error in scheduler event listener", std::current_exception());
        }
    }
}

void JobScheduler::work() {
    std::unique_lock lock(mutex_);
    while (running_) {
        const TimePoint now = clock_.now();
        const auto job = earliest_job();
        if (job == jobs_.end() || job->second.next_run_time > now) {
            became_idle_.notify_all();
            std::optional<TimePoint> deadline;
            if (job != jobs_.end()) deadline = job->second.next_run_time;
            clock_.wait_until(lock, wakeup_, deadline);
            continue;
        }

        // Copies, since take_due_runs may erase the entry and other threads may replace it once
        // the lock is released.
        const std::string id = job->first;
        const std::string name = job->second.name;
        const auto func = job->second.func;
        const std::vector<DueRun> runs = take_due_runs(job, now);
        // Set before unlocking, so wait_idle cannot slip in between the taking of the runs and
        // their start.
        busy_ = true;
        lock.unlock();

        for (const DueRun& run : runs) {
            JobEvent event{JobEventKind::finished, id, run.scheduled, nullptr};
            if (run.missed) {
                event.kind = JobEventKind::missed;
                logger.warning("Run time of job \"{}\" was missed by {} seconds", name,
                               std::chrono::duration_cast<std::chrono::seconds>(now - run.scheduled).count());
            } else {
                logger.debug("Running job \"{}\" (scheduled at {})", name,
                             format_local_iso_datetime(run.scheduled, clock_));
                try {
                    (*func)();
                } catch (...) {
                    event.kind = JobEventKind::failed;
                    event.error = std::current_exception();
                    logger.log_with_trace(LogLevel::error, "Job \"" + name + "\" raised an exception", event.error);
                }
            }
            emit(event);
        }

        lock.lock();
        busy_ = false;
    }
    became_idle_.notify_all();
}

}  // namespace larkbox::schedule
