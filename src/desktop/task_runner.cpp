/*
 * Runs each task on its own detached thread and reports its start and its end on the page's log
 * queue. A counter under a mutex tracks the running tasks, and wait_idle sleeps until it returns
 * to zero.
 */
#include "desktop/task_runner.h"

#include <exception>
#include <thread>

#include <fmt/format.h>

#include "common/errors.h"
#include "common/log.h"
#include "desktop/task_failure.h"
#include "desktop/task_name.h"

namespace larkbox::desktop {

namespace {

const Logger& logger() {
    static const Logger instance = get_logger("desktop.task_runner");
    return instance;
}

}  // namespace

TaskRunner::TaskRunner(PageQueues& queues, ConsoleStreams console) : queues_(queues), console_(std::move(console)) {}

TaskRunner::~TaskRunner() { wait_idle(); }

void TaskRunner::start(const std::string& name, std::function<void()> task) {
    queues_.log.put(fmt::format("--- {} started ---", name));
    {
        std::lock_guard lock(mutex_);
        // Counted before the thread exists, so a wait_idle right after start already waits for
        // this task.
        ++running_;
    }
    // The detached thread keeps using this; the runner stays alive for it because the destructor
    // waits for running_ to reach 0.
    std::thread([this, name, task = std::move(task)] {
        run(name, task);
        std::lock_guard lock(mutex_);
        // Notifying under the lock keeps a waiting destructor from finishing while idle_ is still
        // in use.
        if (--running_ == 0) idle_.notify_all();
    }).detach();
}

void TaskRunner::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

void TaskRunner::run(const std::string& name, const std::function<void()>& task) {
    TaskNameScope task_name(name);
    std::string failure;
    try {
        // Lives inside the try block, so it is destroyed before a handler below runs, on failure
        // as on success.
        OutputCapture capture(queues_, console_);
        task();
    } catch (const ProgramTerminatedError& e) {
        // This error's text goes to the page as it stands, without a logged trace or added advice.
        failure = fmt::format("CRITICAL [{}]: {}", name, e.what());
    } catch (const std::exception& e) {
        logger().log_with_trace(LogLevel::error, "Unhandled error", std::current_exception());
        failure = task_failure_line(name, e);
    } catch (...) {
        logger().log_with_trace(LogLevel::error, "Unhandled error", std::current_exception());
        failure = fmt::format("CRITICAL [{}]: unknown error", name);
    }
    // After the capture has ended: the page gets these lines, the console does not.
    queues_.log.put(failure.empty() ? fmt::format("--- {} completed ---", name) : failure);
}

}  // namespace larkbox::desktop
