#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "schedule/schedule_trigger.h"

namespace larkbox::schedule {

struct JobOptions {
    // Run once for a row of run times that came due together, not once each.
    bool coalesce = false;
    // A run that cannot start within this time after its run time is missed;
    // without a grace time a run is never missed.
    std::optional<std::chrono::seconds> misfire_grace_time;
};

enum class JobEventKind { finished, failed, missed };

struct JobEvent {
    JobEventKind kind = JobEventKind::finished;
    std::string job_id;
    TimePoint scheduled_run_time;
    std::exception_ptr error;  // set for failed runs
};

// Runs jobs at the times their triggers give, one at a time on one worker
// thread, so no two runs ever overlap. Jobs are known by id; adding a job
// with a known id replaces it. Listeners hear, on the worker thread, of every
// run that finished, failed or was missed.
class JobScheduler {
public:
    using Listener = std::function<void(const JobEvent&)>;

    JobScheduler(const Clock& clock, JobOptions default_options);
    // Stops the worker and waits for a run that is under way.
    ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

    void add_listener(Listener listener);

    // Adds or replaces a job; a run of the replaced job that is under way ends
    // normally. With a trigger the job repeats from the trigger's first time
    // after now; without one it runs once, at once. Returns its first run time.
    TimePoint add_job(const std::string& id, std::string name, std::function<void()> func,
                      std::unique_ptr<ScheduleTrigger> trigger = nullptr,
                      std::optional<JobOptions> options = std::nullopt);
    // False when there was no such job.
    bool remove_job(const std::string& id);
    bool has_job(const std::string& id) const;
    std::optional<TimePoint> next_run_time(const std::string& id) const;

    // Starts the worker thread; returns at once.
    void start();
    // Lets the worker end after a run that is under way; returns at once.
    void shutdown();
    bool running() const;

    // Blocks until no job is due at the clock's present moment and none is
    // running; returns at once when the worker is not running. For callers
    // that move a hand-driven clock.
    void wait_idle();

    const Clock& clock() const { return clock_; }

private:
    struct Job {
        std::string name;
        std::shared_ptr<const std::function<void()>> func;
        std::unique_ptr<ScheduleTrigger> trigger;
        JobOptions options;
        TimePoint next_run_time;
        std::uint64_t order = 0;  // among jobs due at the same time, the older runs first
    };
    struct DueRun {
        TimePoint scheduled;
        bool missed = false;
    };

    void work();
    std::map<std::string, Job>::iterator earliest_job();
    std::vector<DueRun> take_due_runs(std::map<std::string, Job>::iterator job, TimePoint now);
    void emit(const JobEvent& event);
    bool idle(TimePoint now) const;

    const Clock& clock_;
    const JobOptions default_options_;

    mutable std::mutex mutex_;
    std::condition_variable wakeup_;       // the worker waits on it
    std::condition_variable became_idle_;  // wait_idle waits on it
    std::map<std::string, Job> jobs_;
    std::vector<Listener> listeners_;
    std::uint64_t next_order_ = 0;
    bool running_ = false;
    bool busy_ = false;
    std::thread worker_;
};

}  // namespace larkbox::schedule
