#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "desktop/output_capture.h"
#include "desktop/page_queues.h"

namespace larkbox::desktop {

// Runs the desktop's long operations on background threads, their output
// captured for the page, their end told as a log line, and stops them on
// request. Each task and activity has a stop of its own, handed to its
// work: stopping one leaves the others running.
class TaskRunner {
    // A task or activity that runs, and the stop that only it sees.
    struct Running {
        std::string name;
        std::stop_source stop;
    };

public:
    // The work of a task; it hands `stop` on to the operation it runs.
    using Task = std::function<void(const StopToken& stop)>;

    TaskRunner(PageQueues& queues, ConsoleStreams console);
    // Waits for the tasks still running (the program itself exits without
    // destroying the runner, taking its tasks along).
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Puts "--- {name} started ---" on the log queue and runs the task on a
    // new thread; returns at once. The task ends with "--- {name} completed
    // ---", "--- {name} stopped ---" or a CRITICAL line.
    void start(const std::string& name, Task task);

    // Runs the task on the calling thread as `start` runs it on a thread of
    // its own (start line, captured output and progress under its name, Stop,
    // end line), then passes its failure on, a stop as InterruptedError: for
    // work that runs on a thread of its owner's and reports its outcome there
    // too (the scheduler's runs).
    void run_here(const std::string& name, const Task& task);

    // Work of the window that runs on a page call's thread rather than as a
    // task (a sign-in, a search), counted as running while the object lives,
    // so that Stop reaches it too: through stop(), which the work hands on.
    class Activity {
    public:
        Activity(TaskRunner& runner, std::string name);
        ~Activity();
        Activity(const Activity&) = delete;
        Activity& operator=(const Activity&) = delete;

        StopToken stop() const;

    private:
        TaskRunner& runner_;
        std::list<Running>::iterator entry_;
    };

    // Asks the running tasks and activities of that name to end; nothing
    // else sees it. False when nothing of that name runs.
    bool stop(const std::string& name);
    // The names of the tasks and activities running now.
    std::vector<std::string> running() const;

    // Blocks until no task runs.
    void wait_idle();

    PageQueues& queues() { return queues_; }
    const ConsoleStreams& console() const { return console_; }

private:
    // Runs the task and puts its end line; returns its failure (null when it worked).
    std::exception_ptr run(const std::string& name, const Task& task, const StopToken& stop);
    std::list<Running>::iterator enter(const std::string& name);
    void leave(std::list<Running>::iterator entry);
    StopToken stop_of(std::list<Running>::iterator entry) const;

    PageQueues& queues_;
    ConsoleStreams console_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
    // What runs now, each with its own stop; entries stay where they are
    // while others come and go.
    std::list<Running> active_;
};


// What a stopped task kept, for the page: "The sync was stopped; ...".
std::string stopped_text(const std::string& name);

}  // namespace larkbox::desktop
