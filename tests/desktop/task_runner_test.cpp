/*
 * Runs small tasks through a real TaskRunner and checks what the page would receive: the log lines
 * and progress events gathered in a PageQueues. Each case has queues of its own and drains them
 * only after the work has ended, so lines can be compared by position, with the start line first
 * and the outcome last. Failures are compared as whole sentences, and one test also looks for the
 * same sentence in the log file. The last test runs work on a thread the test itself owns and
 * stops it from another.
 */
#include "desktop/task_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/interrupt.h"
#include "common/output.h"
#include "common/progress.h"
#include "common/log.h"
#include "desktop/desktop_logging.h"
#include "service/evernote_auth_error.h"
#include "service/evernote_token.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::desktop {
namespace {

namespace fs = std::filesystem;

// Runs one task to its end and hands back the log lines. wait_idle() has to come before
// take_all(), since the task may still be writing until then. Progress events stay in the queues
// for the caller to take. The stop token is dropped here, so these tasks cannot be stopped.
std::vector<std::string> run_task(const std::string& name, std::function<void()> task, PageQueues& queues) {
    TaskRunner runner(queues, ConsoleStreams{});
    runner.start(name, [task = std::move(task)](const StopToken&) { task(); });
    runner.wait_idle();
    return queues.log.take_all();
}

TEST(TaskRunnerTest, CapturedOutputBetweenStartAndCompletion) {
    PageQueues queues;
    const auto lines = run_task(
        "sync",
        [] {
            // The carriage return ends a line just as the newline does, so this one write arrives
            // as two lines, "a" and "b".
            write_output(StdStream::out, "a\rb\n");
            ProgressBar bar(10);
            bar.advance(3);
        },
        queues);
    // Start, "a", "b" and completion make four. The check is an ASSERT because the indexing below
    // needs those lines; further lines between "b" and the completion are accepted.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "--- sync started ---");
    EXPECT_EQ(lines[1], "a");
    EXPECT_EQ(lines[2], "b");
    EXPECT_EQ(lines.back(), "--- sync completed ---");
    const auto events = queues.progress.take_all();
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(events.empty());
    for (const ProgressEvent& event : events) EXPECT_EQ(event.task, "sync");
}

TEST(TaskRunnerTest, FailuresBecomeCriticalLinesWithoutCompletion) {
    struct Case {
        const char* name;
        std::function<void()> task;
        std::string last_line;
    };
    // The page's words: a plain sentence with what to do, no type names, no
    // command-line options; the technical text after it.
    const std::vector<Case> cases = {
        {"init-db",
         [] {
             throw ProgramTerminatedError(
                 "Database already exists. Use --force option to overwrite existing database file.");
         },
         "CRITICAL [init-db]: The backup file already exists; tick \"Replace an existing backup file\" to replace "
         "it (the old file is kept beside it as .bak), or choose another backup file name. (Details: Database "
         "already exists. Use --force option to overwrite existing database file.)"},
        {"export", [] { throw std::runtime_error("disk full"); },
         "CRITICAL [export]: The export stopped on an unexpected error; retry, and if it happens again, report it "
         "with the log file. (Details: disk full)"},
        {"sync", [] { throw TlsError("handshake failed"); },
         "CRITICAL [sync]: No secure connection to the service could be made; check the network, or change "
         "\"Trust the system's certificate store first\", and retry. (Details: handshake failed)"},
        {"sync", [] { throw service::TokenFormatError("Invalid token format (part 1 has no '=')"); },
         "CRITICAL [sync]: The sign-in token was not accepted; sign in again (or paste the whole token) and retry. "
         "(Details: Invalid token format (part 1 has no '='))"},
        {"init-db",
         [] {
             // The text after "Details:" is what() of this exception, which the standard library
             // composes from the message, the error code and the path. The expected line therefore
             // depends on that library's wording, while the sentence before it names the path and
             // the reason separately.
             throw std::filesystem::filesystem_error("cannot create", "/x/larkbox.db",
                                                     std::make_error_code(std::errc::permission_denied));
         },
         "CRITICAL [init-db]: A file could not be used ('/x/larkbox.db': Permission denied); check that the folder "
         "exists, that you may write there and that the disk has room, then try again. (Details: filesystem error: "
         "cannot create: Permission denied [/x/larkbox.db])"},
        {"sync", [] { throw service::SignInExpiredError("Authentication token expired or revoked!"); },
         "CRITICAL [sync]: The sign-in has expired or was revoked; sign in again (Sign in), then retry. (Details: "
         "Authentication token expired or revoked!)"},
        {"sync", [] { throw NetworkTimeoutError("no answer in 300 s"); },
         "CRITICAL [sync]: The service did not answer in time: no answer in 300 s; check the network connection, "
         "then try again. (Details: no answer in 300 s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageQueues queues;
        const auto lines = run_task(c.name, c.task, queues);
        // Exactly two lines, start and failure, which also rules out a completion line after the
        // failure.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines.front(), std::string("--- ") + c.name + " started ---");
        EXPECT_EQ(lines.back(), c.last_line);
        // A "::" would mean that a qualified C++ type name had slipped into the sentence.
        EXPECT_EQ(lines.back().find("::"), std::string::npos);
    }
}

// The failure lines are records of the log file too, and only there: the
// page has them once, from the runner.
TEST(TaskRunnerTest, FailureLinesReachTheLogFile) {
    test::TempDir dir;
    PageQueues queues;
    const fs::path log_file = dir / "larkbox.log";
    // The queue handler feeds the same queues as the runner. A failure record passed on by both
    // would show up twice on the page, which the count of 1 below would catch.
    LogRoot::instance().configure(LogLevel::info, {std::make_shared<QueueLogHandler>(queues, LogLevel::info),
                                                   std::make_shared<RotatingFileHandler>(log_file, LogLevel::info)});
    const auto lines = run_task("sync", [] { throw NetworkError("connection refused"); }, queues);
    // The log root is shared by the whole process and its queue handler was built on this test's
    // local queues, so the handlers are taken out before the first ASSERT can leave the function.
    LogRoot::instance().configure(LogLevel::warning, {});
    const std::string critical = lines.back();
    ASSERT_TRUE(critical.starts_with("CRITICAL [sync]: ")) << critical;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), critical), 1);
    const std::string file = test::read_file(log_file);
    EXPECT_NE(file.find("| CRITICAL | larkbox.desktop.task_outcome | " + critical), std::string::npos) << file;
}

// Work that runs on a thread of its owner's (the scheduler's worker) is a
// task all the same: its lines and progress under its name, Stop from
// another thread, and then its outcome goes on to the owner.
TEST(TaskRunnerTest, WorkRunHereIsATaskThatStopReachesAndWhoseOutcomeGoesOn) {
    struct Case {
        const char* name;
        std::function<void(const StopToken&)> work;
        bool stop;
        std::string last_line;
        const char* thrown;  // what the owner catches; null for nothing
    };
    // Work that ends on a stop request, with a bound of 2000 waits of 10 ms, about 20 s. If no
    // Stop arrives it returns normally, so the test fails on the wrong outcome instead of hanging.
    const auto until_stopped = [](const StopToken& stop) {
        for (int i = 0; i < 2000 && !stop.requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop.raise_if_requested();
    };
    const Case cases[] = {
        {"completed", [](const StopToken&) {}, false, "--- scheduled-sync completed ---", nullptr},
        {"stopped", until_stopped, true, "--- scheduled-sync stopped ---", "stopped"},
        {"failed", [](const StopToken&) { throw NetworkTimeoutError("no answer in 300 s"); }, false,
         "CRITICAL [scheduled-sync]: The service did not answer in time: no answer in 300 s; check the network "
         "connection, then try again. (Details: no answer in 300 s)",
         "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageQueues queues;
        TaskRunner runner(queues, ConsoleStreams{});
        std::string thrown;
        // run_here() does the work on the calling thread and lets its exception through. It must
        // be caught inside this lambda, because an exception leaving a std::thread ends the whole
        // process.
        std::thread owner([&] {
            try {
                runner.run_here("scheduled-sync", [&](const StopToken& stop) {
                    ProgressBar bar(10);
                    bar.advance(3);
                    c.work(stop);
                });
            } catch (const InterruptedError&) {
                thrown = "stopped";
            } catch (const std::exception&) {
                thrown = "failed";
            }
        });
        if (c.stop) {
            bool stopped = false;
            // The owner thread may not have entered run_here() yet, and stop() answers false while
            // there is no such task to stop. Hence the repeated tries, again for about 20 s at
            // most.
            for (int i = 0; i < 2000 && !stopped; ++i) {
                stopped = runner.stop("scheduled-sync");
                if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(stopped);
        }
        // After the join the owner no longer writes to thrown or the queues, so both can be read
        // without a lock.
        owner.join();
        const auto lines = queues.log.take_all();
        // A third line is required even for the "completed" case, whose work writes no text of its
        // own besides driving the bar.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), "--- scheduled-sync started ---");
        EXPECT_EQ(lines.back(), c.last_line);
        // A null expectation is compared as an empty string, the value thrown keeps when nothing
        // was caught.
        EXPECT_EQ(thrown, c.thrown ? c.thrown : "");
        const auto events = queues.progress.take_all();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().task, "scheduled-sync");
        EXPECT_TRUE(runner.running().empty());
        EXPECT_FALSE(interrupt_requested()) << "a Stop reaches its work only, never the whole process";
    }
}

}  // namespace
}  // namespace larkbox::desktop
