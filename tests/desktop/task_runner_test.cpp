#include "desktop/task_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/output.h"
#include "common/progress.h"
#include "service/evernote_token.h"

namespace larkbox::desktop {
namespace {

std::vector<std::string> run_task(const std::string& name, std::function<void()> task, PageQueues& queues) {
    TaskRunner runner(queues, ConsoleStreams{});
    runner.start(name, std::move(task));
    runner.wait_idle();
    return queues.log.take_all();
}

TEST(TaskRunnerTest, CapturedOutputBetweenStartAndCompletion) {
    PageQueues queues;
    const auto lines = run_task(
        "sync",
        [] {
            write_output(StdStream::out, "a\rb\n");
            ProgressBar bar(10);
            bar.advance(3);
        },
        queues);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "--- sync started ---");
    EXPECT_EQ(lines[1], "a");
    EXPECT_EQ(lines[2], "b");
    EXPECT_EQ(lines.back(), "--- sync completed ---");
    const auto events = queues.progress.take_all();
    ASSERT_FALSE(events.empty());
    for (const ProgressEvent& event : events) EXPECT_EQ(event.task, "sync");
}

TEST(TaskRunnerTest, FailuresBecomeCriticalLinesWithoutCompletion) {
    struct Case {
        const char* name;
        std::function<void()> task;
        std::string last_line;
    };
    const std::vector<Case> cases = {
        {"init-db",
         [] {
             throw ProgramTerminatedError(
                 "Database already exists. Use --force option to overwrite existing database file.");
         },
         "CRITICAL [init-db]: Database already exists. Use --force option to overwrite existing database file."},
        // Other errors: a plain sentence first, what to do in it, the technical detail after.
        {"export", [] { throw std::runtime_error("disk full"); },
         "CRITICAL [export]: The export stopped on an unexpected error; retry, and if it happens again, report it "
         "with the log file. (Details: runtime_error: disk full)"},
        {"sync", [] { throw TlsError("handshake failed"); },
         "CRITICAL [sync]: No secure connection to the service could be made; check the network, or change "
         "\"Trust the system's certificate store first\", and retry. (Details: TlsError: handshake failed)"},
        {"sync", [] { throw service::TokenFormatError("Invalid token format (part 1 has no '=')"); },
         "CRITICAL [sync]: The sign-in token was not accepted; sign in again (or paste the whole token) and retry. "
         "(Details: TokenFormatError: Invalid token format (part 1 has no '='))"},
        {"init-db", [] { throw std::filesystem::filesystem_error("cannot create", std::error_code()); },
         "CRITICAL [init-db]: A file or folder could not be used; check that the folder exists and that you may "
         "write there. (Details: filesystem_error: filesystem error: cannot create: Success)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageQueues queues;
        const auto lines = run_task(c.name, c.task, queues);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines.front(), std::string("--- ") + c.name + " started ---");
        EXPECT_EQ(lines.back(), c.last_line);
    }
}

}  // namespace
}  // namespace larkbox::desktop
