/*
 * Runs handle_errors on a table of throwing actions and compares the captured stderr with the
 * expected log lines. Each row gets a fresh capture and a logger set up anew, so its text holds
 * nothing from the row before.
 */
#include "app/handle_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <thrift/TApplicationException.h>

#include "common/errors.h"
#include "common/log.h"
#include "support/output_capture.h"
#include "edam_types.h"

namespace larkbox::app {
namespace {

struct Row {
    const char* name;
    std::function<void()> action;
    std::vector<std::string> lines;  // "LEVEL: message" per record, in order
    // True where a traceback follows the first line; its text varies, so the test then compares
    // just the beginning.
    bool with_trace;
};

TEST(HandleErrors, EachErrorKindLogsItsRowAndExitsWithOne) {
    using namespace evernote::edam;
    EDAMSystemException rate_limit;
    rate_limit.errorCode = EDAMErrorCode::RATE_LIMIT_REACHED;
    // In seconds: 125 = 2 * 60 + 5, logged as 02:05.
    rate_limit.__set_rateLimitDuration(125);
    EDAMSystemException other;
    other.errorCode = EDAMErrorCode::INTERNAL_ERROR;

    // The two EDAM exceptions are captured by reference and so must outlive the rows.
    const std::vector<Row> rows = {
        {"terminated", [] { throw ProgramTerminatedError("Database is empty"); },
         {"CRITICAL: Database is empty"}, false},
        {"tls", [] { throw TlsError("certificate verify failed"); },
         {"CRITICAL: SSL error: certificate verify failed",
          "CRITICAL: To debug this problem, run 'larkbox -v manage ping'"},
         false},
        {"rate limit", [&] { throw rate_limit; },
         {"CRITICAL: Rate limit reached. Restart program in 02:05."}, false},
        {"server error", [&] { throw other; }, {"ERROR: Evernote server error"}, true},
        {"thrift", [] { throw apache::thrift::TApplicationException("bad reply"); },
         {"ERROR: Thrift exception: bad reply"}, true},
        {"anything else", [] { throw std::runtime_error("boom"); }, {"ERROR: Unknown exception"}, true},
    };

    for (const Row& row : rows) {
        test::OutputCapture captured(StdStream::err);
        LogRoot::instance().configure(
            LogLevel::debug,
            {std::make_shared<ConsoleHandler>(LogLevel::debug, std::make_unique<LevelPrefixFormatter>())});
        const int status = handle_errors(row.action);
        const std::string& text = captured.text();

        EXPECT_EQ(status, 1) << row.name;
        std::string expected;
        for (const auto& line : row.lines) expected += line + "\n";
        if (row.with_trace) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(text.rfind(row.lines[0] + "\nTraceback: ", 0), 0u) << row.name << text;
        } else {
            // The full text must match, so an extra record or an unexpected traceback fails the
            // row.
            EXPECT_EQ(text, expected) << row.name;
        }
    }
}

TEST(HandleErrors, SuccessIsStatusZero) { EXPECT_EQ(handle_errors([] {}), 0); }

}  // namespace
}  // namespace larkbox::app
