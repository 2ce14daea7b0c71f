#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "desktop/output_capture.h"
#include "desktop/page_queues.h"

namespace larkbox::desktop {

// Runs the desktop's long operations on background threads, their output
// captured for the page, their end told as a log line.
class TaskRunner {
public:
    TaskRunner(PageQueues& queues, ConsoleStreams console);
    // Waits for the tasks still running (the program itself exits without
    // destroying the runner, taking its tasks along).
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Puts "--- {name} started ---" on the log queue and runs the task on a
    // new thread; returns at once.
    void start(const std::string& name, std::function<void()> task);

    // Blocks until no task runs.
    void wait_idle();

    PageQueues& queues() { return queues_; }
    const ConsoleStreams& console() const { return console_; }

private:
    void run(const std::string& name, const std::function<void()>& task);

    PageQueues& queues_;
    ConsoleStreams console_;
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace larkbox::desktop
