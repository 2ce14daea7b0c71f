/*
 * Feeds one exception of each kind to handle_errors and checks the exit status and the exact log
 * text it produces. A table pairs each throwing action with its expected lines, and run_logged
 * runs an action at a chosen log level with standard error captured. Known errors must come out as
 * plain sentences at the info level, with the origin added only at the debug level; an unknown one
 * shows its trace at once. The log configuration is a process-wide singleton, so every run sets it
 * again before the action starts.
 */
#include "app/handle_errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include <thrift/TApplicationException.h>

#include "common/errors.h"
#include "common/log.h"
#include "edam_types.h"
#include "service/evernote_auth_error.h"
#include "service/evernote_token.h"
#include "storage/storage_errors.h"
#include "support/output_capture.h"

namespace larkbox::app {
namespace {

// The defaults fit the common case, a known error that ends with status 1, so rows name a status
// only where it differs.
struct Row {
    const char* name;
    std::function<void()> action;
    std::vector<std::string> lines;  // "LEVEL: message" per record, in order
    int status = 1;
    bool unexpected = false;  // logged with its trace even without -v
};

struct Logged {
    int status;
    std::string text;
};

Logged run_logged(const std::function<void()>& action, LogLevel level) {
    // The capture starts before the console handler is made, and its text is read in the return
    // statement, before the capture is destroyed.
    test::OutputCapture captured(StdStream::err);
    LogRoot::instance().configure(level,
                                  {std::make_shared<ConsoleHandler>(level, std::make_unique<LevelPrefixFormatter>())});
    const int status = handle_errors(action);
    return {status, captured.text()};
}

TEST(HandleErrors, EachKnownErrorKindIsOneSentenceAndOnlyTheUnexpectedReadLikeACrash) {
    using namespace evernote::edam;
    EDAMSystemException rate_limit;
    rate_limit.errorCode = EDAMErrorCode::RATE_LIMIT_REACHED;
    // 125 seconds are 2 minutes and 5 seconds, which the message shows as 02:05. The generated
    // __set_ methods also mark an optional field as present; a plain assignment would leave it
    // looking unset.
    rate_limit.__set_rateLimitDuration(125);
    EDAMSystemException other;
    other.errorCode = EDAMErrorCode::INTERNAL_ERROR;
    other.__set_message("disk full");
    EDAMUserException expired;
    expired.errorCode = EDAMErrorCode::AUTH_EXPIRED;
    expired.__set_parameter("authenticationToken");

    // Most rows throw the error directly, but the malformed token goes through the real parser, so
    // its wording is tested along with the handler. An expired sign-in appears twice because it
    // can arrive as two different types, the service's own exception during a run and
    // SignInExpiredError at sign-in; both must give the same sentence and status 5.
    const std::vector<Row> rows = {
        {"terminated", [] { throw ProgramTerminatedError("Database is empty"); }, {"CRITICAL: Database is empty"}},
        {"terminated with a status",
         [] { throw ProgramTerminatedError("3 notes wait", 3); },
         {"CRITICAL: 3 notes wait"},
         3},
        {"tls",
         [] { throw TlsError("certificate verify failed"); },
         {"CRITICAL: SSL error: certificate verify failed",
          "CRITICAL: To debug this problem, run 'larkbox -v manage ping'"}},
        {"rate limit", [&] { throw rate_limit; }, {"CRITICAL: Rate limit reached. Restart program in 02:05."}},
        {"server error",
         [&] { throw other; },
         {"CRITICAL: Evernote server error: INTERNAL_ERROR (disk full); run the command again later."}},
        {"expired token, during a run",
         [&] { throw expired; },
         {"CRITICAL: Authentication token expired or revoked! Please re-authenticate. Run 'larkbox reauth' to sign "
          "in again."},
         5},
        {"expired token, at sign-in",
         [] { throw service::SignInExpiredError(service::SIGN_IN_EXPIRED_TEXT); },
         {"CRITICAL: Authentication token expired or revoked! Please re-authenticate. Run 'larkbox reauth' to sign "
          "in again."},
         5},
        {"unresolved host",
         [] { throw NameResolutionError("Could not resolve host: x.invalid"); },
         {"CRITICAL: The service's host name could not be resolved: Could not resolve host: x.invalid; check the "
          "network connection and the name server (DNS) settings, then run the command again."}},
        {"refused connection",
         [] { throw ConnectionError("Connection refused"); },
         {"CRITICAL: The connection to the service failed: Connection refused; check the network connection, then "
          "run the command again."}},
        {"malformed token",
         [] { (void)service::EvernoteToken::from_string("S=s1:U=1f:E=1:C=1"); },
         {"CRITICAL: The sign-in token cannot be used: Invalid token format (Token keys missing: {'A'}); give the "
          "whole token with --token, or run 'larkbox reauth' to sign in again."}},
        {"file system",
         [] {
             // The sentence is built from the path and the error code: "/x/out" and "Permission
             // denied" appear in it, while the text "cannot create directory" does not.
             throw std::filesystem::filesystem_error("cannot create directory", "/x/out",
                                                     std::make_error_code(std::errc::permission_denied));
         },
         {"CRITICAL: A file could not be used ('/x/out': Permission denied); check that the folder exists, that you "
          "may write there and that the disk has room, then run the command again."}},
        {"storage",
         [] { throw StorageError("database is locked"); },
         {"CRITICAL: The backup database could not be used: database is locked; check the file given with "
          "--database and the free disk space, or run 'larkbox manage check'."}},
        {"thrift",
         [] { throw apache::thrift::TApplicationException("bad reply"); },
         {"CRITICAL: Thrift exception: bad reply; the service gave an answer this program does not understand, run "
          "the command again later and report it if it keeps happening."}},
        {"anything else", [] { throw std::logic_error("boom"); }, {"ERROR: Unknown exception"}, 1, true},
    };

    for (const Row& row : rows) {
        const Logged quiet = run_logged(row.action, LogLevel::info);
        EXPECT_EQ(quiet.status, row.status) << row.name;
        std::string expected;
        for (const auto& line : row.lines) expected += line + "\n";
        if (row.unexpected) {
            // rfind with position 0 can match only at the start, so a result of 0 means "begins
            // with". The rest of the trace is left open, because it may differ between builds.
            EXPECT_EQ(quiet.text.rfind(row.lines[0] + "\nTraceback: std::logic_error: boom", 0), 0u)
                << row.name << quiet.text;
            // The trace is already there at the info level, so the exact comparison and the -v run
            // below do not apply.
            continue;
        }
        // Full equality, not a search: at the info level nothing may follow the expected
        // sentences, not even a trace.
        EXPECT_EQ(quiet.text, expected) << row.name;
        // -v adds where the error came from, after the sentence.
        const Logged verbose = run_logged(row.action, LogLevel::debug);
        EXPECT_EQ(verbose.text.rfind(expected, 0), 0u) << row.name << verbose.text;
        // A ProgramTerminatedError carries a finished message for the user, so no origin is
        // demanded for these two rows. string_view makes the comparison go by characters and not
        // by pointer.
        if (row.name != std::string_view("terminated") && row.name != std::string_view("terminated with a status")) {
            EXPECT_NE(verbose.text.find("DEBUG: Details of the error above:\nTraceback: "), std::string::npos)
                << row.name << verbose.text;
        }
    }
}

TEST(HandleErrors, SuccessIsStatusZero) {
    EXPECT_EQ(handle_errors([] {}), 0);
}

}  // namespace
}  // namespace larkbox::app
