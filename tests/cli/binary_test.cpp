// The larkbox binary as a user meets it: exit statuses and console formats.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "support/fake_service.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

// Runs the real binary and checks what a shell or a script would see of it: exit statuses, the
// shape of log records and the log file. The same failing command, a sync on a database that does
// not exist, is run once on a terminal and once on a pipe, because the record format depends on
// which it is. On a terminal all text arrives in out; on a pipe the records are in err. A service
// is needed in one place, to create a database that can be listed.
TEST(LarkboxBinary, VersionAndUsageStatuses) {
    ProcessResult r = run_larkbox({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "larkbox, version 2.6.0\n");

    // Status 2 stands for a usage error: here two options that exclude each other, then a number
    // one above the limit of 256.
    EXPECT_EQ(run_larkbox({"-q", "-v", "sync"}).exit_code, 2);
    EXPECT_EQ(run_larkbox({"sync", "--max-chunk-results", "257"}).exit_code, 2);
    EXPECT_EQ(run_larkbox({"--help"}).exit_code, 0);
}

// A command that fails at once with a CRITICAL record: the database file is missing.
std::vector<std::string> failing_command(const TempDir& dir) { return {"sync", "-d", (dir / "missing.db").string()}; }

TEST(LarkboxBinary, ConsoleFormatOnATerminalHasLevelPrefixes) {
    TempDir dir;
    std::vector<std::string> argv{LARKBOX_BINARY};
    for (auto& a : failing_command(dir)) argv.push_back(a);
    const ProcessResult r = run_in_pty(argv);
    EXPECT_EQ(r.exit_code, 1);
    // The text after the prefix excludes \r as well as \n because a terminal ends its lines with
    // both.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("(^|\n)CRITICAL: [^\r\n]+"))) << r.out;
    // The level between bars belongs to the piped format and must not appear on a terminal.
    EXPECT_FALSE(std::regex_search(r.out, std::regex(R"(\| CRITICAL \|)"))) << r.out;
}

TEST(LarkboxBinary, ConsoleFormatOnAPipeHasTimeStamps) {
    TempDir dir;
    const ProcessResult r = run_larkbox(failing_command(dir));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \| CRITICAL \| .+)")))
        << r.err;
    // Records stay out of standard output even when the command fails.
    EXPECT_EQ(r.out, "");
}

TEST(LarkboxBinary, QuietHidesErrorsBelowCritical) {
    TempDir dir;
    const ProcessResult r = run_larkbox({"-q", "sync", "-d", (dir / "missing.db").string()});
    EXPECT_EQ(r.exit_code, 1);
    // The run still fails with status 1; being quiet changes what is written and not the outcome.
    EXPECT_EQ(r.err.find("| INFO |"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace larkbox::test

namespace larkbox::test {
namespace {

TEST(LarkboxBinary, LogFileIsCreatedOnlyWhenSomethingIsLoggedAndThenAppended) {
    TempDir dir;
    const std::string db = (dir / "larkbox.db").string();
    const std::string log = (dir / "run.log").string();
    {
        // The service lives in this block alone. Listing reads the database file, so the later
        // runs need neither the service nor its environment.
        FakeService service;
        ProcessOptions options;
        options.env = service.env();
        ASSERT_EQ(run_larkbox({"-q", "init-db", "-d", db, "--token", service.token()}, options).exit_code, 0);
    }

    // A quiet run that succeeds logs nothing at its level: no file.
    ProcessResult r = run_larkbox({"-q", "--log", log, "manage", "list", "-d", db});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The file must not be created merely because --log was given.
    EXPECT_FALSE(std::filesystem::exists(log));

    // Both runs fail in the same way and write to the same file, each adding one CRITICAL record.
    for (int run = 0; run < 2; ++run) {
        r = run_larkbox({"--log", log, "manage", "list", "-d", (dir / "missing.db").string()});
        EXPECT_EQ(r.exit_code, 1);
    }
    std::ifstream in(log);
    std::string line;
    int critical_lines = 0;
    while (std::getline(in, line))
        if (line.find(" | CRITICAL | Database file ") != std::string::npos) ++critical_lines;
    // Two records mean that the second run appended; had it started the file anew, there would be
    // one.
    EXPECT_EQ(critical_lines, 2);
}

}  // namespace
}  // namespace larkbox::test
