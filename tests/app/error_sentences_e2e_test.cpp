// What the larkbox binary prints when a run fails for a reason it knows:
// one sentence naming what failed and what to do, never a crash report.
#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_service.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

// One failing command line and what it must print. An empty absent turns that check off, and a
// case that leaves details out expects the -v block.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    int status;
    std::string sentence;
    std::string absent;   // a text the run must not print, if any
    bool details = true;  // -v adds where the error came from
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ErrorSentences, KnownFailuresOfTheBinaryReadAsOneSentenceWithWhatToDo) {
    FakeService service;
    TempDir dir;
    const std::string db = (dir / "larkbox.db").string();
    ProcessOptions with_service;
    with_service.env = service.env();
    // The export and expired sign-in cases need a filled database, so these two runs must succeed
    // before the table means anything.
    ASSERT_EQ(run_larkbox({"init-db", "-d", db, "--token", service.token()}, with_service).exit_code, 0);
    ASSERT_EQ(run_larkbox({"sync", "-d", db}, with_service).exit_code, 0);
    // A plain file in the place of a folder: creating "a-file/out" below it fails with "Not a
    // directory", whatever rights the user running the test has.
    std::ofstream(dir / "a-file") << "x";
    // The top-level name .invalid is reserved and never resolves, so this failure does not depend
    // on the network the test runs in.
    const std::map<std::string, std::optional<std::string>> unresolvable = {
        {"LARKBOX_SERVICE_HOST", "larkbox-test.invalid"}, {"LARKBOX_ALLOW_NON_TTY_AUTH", "1"}};

    // The sentences are compared as parts of the output, so they may stop before the end of the
    // real one. The malformed token holds S, U, E and C but no A, which is why the message names
    // exactly that key. The expired sign-in is the one case with status 5, which lets a script
    // tell "sign in again" from other failures. The expired and Yinxiang cases set details to
    // false: for them even -v must add no trace.
    const std::vector<Case> cases = {
        {"OAuth sign-in with a host that does not resolve",
         {"init-db", "-d", (dir / "new.db").string(), "--api-data", "key:secret"},
         unresolvable,
         1,
         "The service's host name could not be resolved: OAuth request to https://larkbox-test.invalid/oauth",
         {}},
        {"a malformed token",
         {"init-db", "-d", (dir / "new.db").string(), "--token", "S=s1:U=1f:E=1:C=1"},
         {},
         1,
         "The sign-in token cannot be used: Invalid token format (Token keys missing: {'A'}); give the whole token "
         "with --token, or run 'larkbox reauth' to sign in again.",
         "TokenFormatError"},
        {"an export folder below a file",
         {"export", "-d", db, (dir / "a-file" / "out").string()},
         {},
         1,
         "A file could not be used ('" + (dir / "a-file" / "out").string() +
             "': Not a directory); check that the "
             "folder exists",
         "filesystem_error"},
        {"an expired sign-in",
         {"sync", "-d", db, "--token", service.token_for("larkbox-user", true)},
         service.env(),
         5,
         "Authentication token expired or revoked! Please re-authenticate. Run 'larkbox reauth' to sign in again.",
         {},
         false},
        {"Yinxiang without a consumer key asks for no password",
         {"init-db", "--backend", "china", "-d", (dir / "new.db").string()},
         {},
         1,
         "This build of larkbox has no API key for Yinxiang.",
         "Logging in to Evernote",
         false},
    };

    for (const Case& c : cases) {
        ProcessOptions options;
        options.env = c.env;
        // Bounds each run, so that a command that waits for input or the network fails the case
        // and does not stall the suite.
        options.timeout = std::chrono::seconds(60);
        const ProcessResult plain = run_larkbox(c.args, options);
        EXPECT_EQ(plain.exit_code, c.status) << c.name << "\n" << plain.err;
        EXPECT_TRUE(contains(plain.err, "CRITICAL | " + c.sentence)) << c.name << "\n" << plain.err;
        // Traces of an error that escaped as a raw exception: the generic crash text, a trace
        // heading, or a C++ type name from the program or the standard library.
        for (const std::string& crash : {std::string("Unknown exception"), std::string("Traceback"),
                                         std::string("larkbox::"), std::string("std::")})
            EXPECT_FALSE(contains(plain.err, crash)) << c.name << "\n" << plain.err;
        if (!c.absent.empty()) {
            EXPECT_FALSE(contains(plain.err, c.absent)) << c.name << "\n" << plain.err;
        }

        // -v goes before the subcommand, so the list is rebuilt with it in front and the case's
        // own arguments after it.
        std::vector<std::string> verbose_args{"-v"};
        verbose_args.insert(verbose_args.end(), c.args.begin(), c.args.end());
        const ProcessResult verbose = run_larkbox(verbose_args, options);
        // Compared with c.details and not just expected to be true, so the block must appear where
        // it is wanted and be missing where it is not.
        EXPECT_EQ(contains(verbose.err, "Details of the error above:\nTraceback: "), c.details) << c.name << "\n"
                                                                                                << verbose.err;
    }
}

}  // namespace
}  // namespace larkbox::test
