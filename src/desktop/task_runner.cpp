/*
 * Runs named tasks, on detached threads or on the caller's own, and keeps a list of what runs so
 * that a stop request finds it by name. Both ways go through run, which captures the output, sorts
 * the outcome into completed, stopped or failed, and puts the closing line on the page's log
 * queue. The mutex guards the list and the count of started threads; wait_idle, and so the
 * destructor, looks at that count alone.
 */
#include "desktop/task_runner.h"

#include <algorithm>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "common/errors.h"
#include "common/interrupt.h"
#include "common/log.h"
#include "desktop/desktop_logging.h"
#include "desktop/task_failure.h"
#include "desktop/task_name.h"

namespace larkbox::desktop {

namespace {

const Logger& logger() {
    static const Logger instance = get_logger("desktop.task_runner");
    return instance;
}

}  // namespace

std::string stopped_text(const std::string& name) {
    if (name == "sync")
        return "The sync was stopped. The notes downloaded so far are kept; Sync now continues where it stopped.";
    if (name == "scheduled-sync")
        return "The scheduled sync was stopped. The notes downloaded so far are kept; the next sync continues where "
               "it stopped.";
    if (name == "export")
        return "The export was stopped. The files written so far stay in the folder; Export again to finish it.";
    if (name == "scheduled-export")
        return "The export after the sync was stopped. The files written so far stay in the folder; the next export "
               "finishes it.";
    if (name == "init-db") return "Creating the backup file was stopped; nothing was replaced.";
    if (name == "sign-in") return "The sign-in was stopped; nothing was changed.";
    if (name == "search") return "The search was stopped; the search index is built at the next search.";
    // For example "reindex" gives "The task reindex was stopped; what was stored is kept."
    return fmt::format("{} was stopped; what was stored is kept.", task_title(name));
}

TaskRunner::TaskRunner(PageQueues& queues, ConsoleStreams console) : queues_(queues), console_(std::move(console)) {}

TaskRunner::~TaskRunner() { wait_idle(); }

void TaskRunner::start(const std::string& name, Task task) {
    queues_.log.put(fmt::format("--- {} started ---", name));
    {
        // Counted before the thread exists, so a wait_idle right after start cannot miss the task.
        std::lock_guard lock(mutex_);
        ++running_;
    }
    // Entered on the calling thread, so stop finds the task as soon as start returns.
    const auto entry = enter(name);
    std::thread([this, name, task = std::move(task), entry, stop = stop_of(entry)] {
        (void)run(name, task, stop);
        // The entry goes before the count drops: once wait_idle returns, no started task touches
        // the list again.
        leave(entry);
        std::lock_guard lock(mutex_);
        // Notified under the lock, so a destructor waiting in wait_idle cannot go on to destroy
        // the condition variable during the call.
        if (--running_ == 0) idle_.notify_all();
    }).detach();
}

void TaskRunner::run_here(const std::string& name, const Task& task) {
    queues_.log.put(fmt::format("--- {} started ---", name));
    std::exception_ptr failure;
    {
        // The inner block ends the activity before the failure is rethrown, so a caller that
        // handles it no longer finds the name among the running ones.
        const Activity running(*this, name);
        failure = run(name, task, running.stop());
    }
    if (failure) std::rethrow_exception(failure);
}

void TaskRunner::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

std::list<TaskRunner::Running>::iterator TaskRunner::enter(const std::string& name) {
    std::lock_guard lock(mutex_);
    // List iterators stay valid while other entries are added or erased, so the result can be kept
    // until leave.
    return active_.insert(active_.end(), Running{name, {}});
}

void TaskRunner::leave(std::list<Running>::iterator entry) {
    std::lock_guard lock(mutex_);
    active_.erase(entry);
}

bool TaskRunner::stop(const std::string& name) {
    std::lock_guard lock(mutex_);
    bool found = false;
    // Goes through the whole list, since several entries may share a name. Callbacks registered on
    // a stop token run inside request_stop, with the mutex held, and must not call back into this
    // runner.
    for (Running& running : active_) {
        if (running.name != name) continue;
        running.stop.request_stop();
        found = true;
    }
    return found;
}

std::vector<std::string> TaskRunner::running() const {
    std::vector<std::string> names;
    {
        std::lock_guard lock(mutex_);
        for (const Running& running : active_) names.push_back(running.name);
    }
    // The list is in order of start; sorting gives a stable order, and a name that runs twice
    // appears twice.
    std::sort(names.begin(), names.end());
    return names;
}

TaskRunner::Activity::Activity(TaskRunner& runner, std::string name)
    : runner_(runner), entry_(runner_.enter(name)) {}

TaskRunner::Activity::~Activity() { runner_.leave(entry_); }

StopToken TaskRunner::Activity::stop() const { return runner_.stop_of(entry_); }

StopToken TaskRunner::stop_of(std::list<Running>::iterator entry) const {
    std::lock_guard lock(mutex_);
    return StopToken(entry->stop.get_token());
}

std::exception_ptr TaskRunner::run(const std::string& name, const Task& task, const StopToken& stop) {
    TaskNameScope task_name(name);
    std::exception_ptr error;
    std::string failure;
    bool stopped = false;
    try {
        // Lives only inside the try block: unwinding destroys it before a handler runs, so the
        // handlers' own output is not captured.
        OutputCapture capture(queues_, console_);
        task(stop);
    } catch (const InterruptedError&) {
        error = std::current_exception();
        stopped = true;
    } catch (const ProgramTerminatedError&) {
        error = std::current_exception();
        failure = task_failure_line(name, error);
    } catch (...) {
        error = std::current_exception();
        // A known kind (a full disk, a refused request) says it all in its
        // line; only the others need their trace.
        if (describe_failure(name, std::current_exception()).unexpected)
            logger().log_with_trace(LogLevel::error, "Unhandled error", std::current_exception());
        failure = task_failure_line(name, std::current_exception());
    }
    // After the capture has ended: the page gets these lines, the console
    // does not; the log file gets the failure as a record of its own.
    if (stopped) {
        logger().info("{}", stopped_text(name));
        queues_.log.put(fmt::format("--- {} stopped ---", name));
    } else if (!failure.empty()) {
        Logger(TASK_OUTCOME_LOGGER).critical("{}", failure);
        queues_.log.put(failure);
    } else {
        queues_.log.put(fmt::format("--- {} completed ---", name));
    }
    return error;
}

}  // namespace larkbox::desktop
