// The command table as the operations see it: which values arrive, which
// arguments are usage errors.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "support/output_capture.h"
#include "support/temp_dir.h"

namespace larkbox::cli {
namespace {

// Feeds argument lists to the command table in-process and checks which values reach the
// operations. run_cli turns a list into argc and argv, calls run and returns the status with both
// streams. no_operations supplies handlers that fail the test; a test replaces the one it expects
// and copies the arguments into a local variable. A command that is refused, or that reaches the
// wrong handler, is noticed this way without a database or a service.
struct Captured {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command line in-process with the given operations, capturing both streams.
Captured run_cli(std::vector<std::string> args, const Operations& ops) {
    // Both captures must exist before run is called and until their text has been read further
    // down.
    test::OutputCapture out(StdStream::out);
    test::OutputCapture err(StdStream::err);
    // run expects the program name first, as main receives it. It is inserted before any pointer
    // is taken, since inserting moves the strings.
    args.insert(args.begin(), "larkbox");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must therefore stay alive and unchanged
    // until run returns.
    for (auto& a : args) argv.push_back(a.data());
    Captured c;
    c.status = run(static_cast<int>(argv.size()), argv.data(), ops);
    c.out = out.text();
    c.err = err.text();
    return c;
}

// Operations that fail the test if any is called.
Operations no_operations() {
    Operations ops;
    // FAIL contains a plain return, which suits a handler that returns nothing.
    ops.init_db = [](const app::InitDbArgs&) { FAIL() << "init_db ran"; };
    ops.sync = [](const app::SyncArgs&) {
        // This handler has to return a value, where FAIL would not compile, so the failure is
        // recorded and an empty outcome follows.
        ADD_FAILURE() << "sync ran";
        return sync::SyncOutcome{};
    };
    ops.export_notes = [](const app::ExportArgs&) { FAIL() << "export ran"; };
    ops.reauth = [](const app::ReauthArgs&) { FAIL() << "reauth ran"; };
    ops.manage_ping = [](const app::ConnectionOptions&, const std::filesystem::path&) { FAIL() << "ping ran"; };
    ops.manage_check = [](const std::filesystem::path&, bool) { FAIL() << "check ran"; };
    ops.manage_list = [](const std::filesystem::path&, const std::optional<std::string>&, bool) {
        FAIL() << "list ran";
    };
    ops.search = [](const app::SearchArgs&) { FAIL() << "search ran"; };
    ops.manage_reindex = [](const std::filesystem::path&) { FAIL() << "reindex ran"; };
    return ops;
}

TEST(CommandLine, UsageErrorsExitWithTwoAndRunNothing) {
    test::TempDir dir;
    // A regular file that exists, for the export row whose target has to be a directory.
    const std::string file = (dir / "a-file").string();
    std::ofstream(file) << "x";
    // A directory that exists, given where a file is expected by --database and --log, and as a
    // valid target in the export rows, so that the other option is what those are refused for.
    const std::string directory = dir.path().string();

    // Numeric limits are tried just outside their range, such as 0 and 257 for 1 to 256. A size of
    // "0.5MB" is refused for its fraction and "0" for being no size at all. The last rows are an
    // unknown option and an unknown command.
    const std::vector<std::vector<std::string>> cases = {
        {"-q", "-v", "sync"},
        {"sync", "--max-chunk-results", "257"},
        {"sync", "--max-chunk-results", "0"},
        {"sync", "--max-download-workers", "0"},
        {"sync", "--max-download-workers", "257"},
        {"sync", "--download-cache-memory-limit", "0"},
        {"sync", "--network-retry-count", "0"},
        {"sync", "--database", directory},
        {"export"},
        {"export", file},
        {"init-db", "--backend", "mars"},
        {"export", "--max-notes-per-file", "0", directory},
        {"export", "--max-file-size", "0.5MB", directory},
        {"export", "--max-file-size", "0", directory},
        {"export", "--markdown-links", "absolute", directory},
        {"--log", directory, "sync"},
        {"sync", "--no-such-option"},
        {"no-such-command"},
    };
    for (const auto& args : cases) {
        const Captured c = run_cli(args, no_operations());
        // Names the failing row in the message, since all rows share the same expectations.
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(c.status, 2) << joined;
        EXPECT_NE(c.err.find("Usage: larkbox"), std::string::npos) << joined << "\n" << c.err;
    }
}

TEST(CommandLine, NumbersOutsideTheirRangeAreToldAsAPersonWouldSayIt) {
    // An option with two limits names both, one with a lower limit says "at least", and text that
    // is no number gets a wording of its own. "-1" must be read as the value of the option before
    // it and not as another option.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"sync", "--download-cache-memory-limit", "0"}, "--download-cache-memory-limit: must be at least 1, not 0"},
        {{"sync", "--max-download-workers", "0"}, "--max-download-workers: must be between 1 and 256, not 0"},
        {{"sync", "--max-chunk-results", "257"}, "--max-chunk-results: must be between 1 and 256, not 257"},
        {{"sync", "--network-retry-count", "-1"}, "--network-retry-count: must be at least 1, not -1"},
        {{"manage", "ping", "--network-retry-count", "x"}, "--network-retry-count: x is not a whole number"},
    };
    for (const auto& [args, message] : cases) {
        const Captured c = run_cli(args, no_operations());
        EXPECT_EQ(c.status, 2) << message;
        EXPECT_NE(c.err.find(message), std::string::npos) << c.err;
    }
}

TEST(CommandLine, TheDefaultDatabasePathIsCheckedToo) {
    test::TempDir dir;
    // A directory with the name of the default database file. No -d is given below, so the check
    // must cover a path the user never typed.
    std::filesystem::create_directory(dir / "larkbox.db");
    const auto previous = std::filesystem::current_path();
    // The default path is taken from the current directory, which belongs to the whole process. It
    // is put back before the expectations, and before dir removes the directory.
    std::filesystem::current_path(dir.path());
    const Captured c = run_cli({"manage", "list"}, no_operations());
    std::filesystem::current_path(previous);
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.err.find("is a directory"), std::string::npos) << c.err;
}

TEST(CommandLine, SyncPassesValuesAndDefaults) {
    test::TempDir dir;
    app::SyncArgs seen;
    Operations ops = no_operations();
    // Copies the arguments out, because the parameter does not outlive the call. Each further run
    // replaces the whole copy, so no value from an earlier run can linger.
    ops.sync = [&](const app::SyncArgs& a) {
        seen = a;
        return sync::SyncOutcome{};
    };

    // 256 is the highest value allowed, so this also shows that the limit itself is included.
    // Options not named here must arrive with their defaults.
    Captured c = run_cli({"-q", "sync", "-d", (dir / "x.db").string(), "--max-chunk-results", "256"}, ops);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(seen.database, dir.path() / "x.db");
    EXPECT_EQ(seen.max_chunk_results, 256);
    EXPECT_EQ(seen.max_download_workers, 5);
    EXPECT_EQ(seen.download_cache_memory_limit, 256);
    EXPECT_EQ(seen.connection.network_retry_count, 50);
    EXPECT_FALSE(seen.include_tasks);
    // No token is different from an empty one, so the field stays without a value.
    EXPECT_FALSE(seen.token.has_value());

    c = run_cli({"-q", "sync", "-t", "S=s1:x"}, ops);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(seen.token, "S=s1:x");
    // Without -d the default name arrives already made absolute, so the operation does not depend
    // on the current directory.
    EXPECT_TRUE(seen.database.is_absolute());
    EXPECT_EQ(seen.database.filename(), "larkbox.db");
}

TEST(CommandLine, SearchPassesWordsFiltersAndDefaults) {
    test::TempDir dir;
    app::SearchArgs seen;
    Operations ops = no_operations();
    ops.search = [&](const app::SearchArgs& a) { seen = a; };

    // -n and --notebook are two spellings of one option and add to the same list. -t means a tag
    // here, while for sync it is the token. Everything after "--" is a word to search for, even
    // when it begins with a dash.
    Captured c = run_cli({"-q", "search", "-d", (dir / "x.db").string(), "-n", "Work", "--notebook", "Home", "-t", "a",
                          "--trash", "--limit", "5", "--json", "--", "basil", "\"two words\"", "-x"},
                         ops);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(seen.database, dir.path() / "x.db");
    EXPECT_EQ(seen.notebooks, (std::vector<std::string>{"Work", "Home"}));
    EXPECT_EQ(seen.tags, std::vector<std::string>{"a"});
    EXPECT_TRUE(seen.include_trash);
    EXPECT_EQ(seen.limit, 5);
    EXPECT_TRUE(seen.json);
    // The inner quotes have to survive, so that the search can tell a phrase from two separate
    // words.
    EXPECT_EQ(seen.words, (std::vector<std::string>{"basil", "\"two words\"", "-x"}));

    c = run_cli({"-q", "search", "basil"}, ops);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(seen.limit, 20);
    EXPECT_FALSE(seen.include_trash);
    EXPECT_FALSE(seen.json);

    // A search needs at least one word, and its limit must be at least 1.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"search"}, std::vector<std::string>{"search", "--limit", "0", "x"}}) {
        c = run_cli(args, no_operations());
        EXPECT_EQ(c.status, 2) << c.err;
    }
}

TEST(CommandLine, ManageReindexRunsOnTheDatabase) {
    test::TempDir dir;
    std::filesystem::path seen;
    Operations ops = no_operations();
    // The handlers of the other commands still fail the test, so this also shows that reindex
    // reaches no other operation.
    ops.manage_reindex = [&](const std::filesystem::path& database) { seen = database; };
    const Captured c = run_cli({"-q", "manage", "reindex", "-d", (dir / "x.db").string()}, ops);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(seen, dir.path() / "x.db");
}

TEST(CommandLine, ExportCollectsRepeatedOptionsInOrderAndResolvesLinks) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "real");
    // The export target is given through a link, to see whether the operation receives the real
    // directory.
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    app::ExportArgs seen;
    Operations ops = no_operations();
    ops.export_notes = [&](const app::ExportArgs& a) { seen = a; };

    // Short and long spellings are mixed to show that the values keep the order of the command
    // line.
    const Captured c = run_cli({"-q", "export", "-n", "A", "--notebook", "B", "-t", "x", "-t", "y", "--single-notes",
                                "--max-file-size", "2GiB", "--max-notes-per-file", "500", (dir / "link").string()},
                               ops);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(seen.options.filter_notebooks, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(seen.options.filter_tags, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(seen.options.single_notes);
    // 2 GiB is 2 × 1,073,741,824 = 2,147,483,648 bytes. The ULL suffix matters, as that number
    // does not fit in a 32-bit int.
    EXPECT_EQ(seen.options.max_file_size, 2ULL << 30);
    EXPECT_EQ(seen.options.max_notes_per_file, 500);
    EXPECT_FALSE(seen.options.export_trash);
    // canonical is applied to the expected path too, because the temporary directory may itself
    // lie behind a link.
    EXPECT_EQ(seen.options.target_dir, std::filesystem::canonical(dir / "real"));
}

TEST(CommandLine, SignInOptionsArriveOnlyWhenGiven) {
    app::InitDbArgs seen;
    Operations ops = no_operations();
    ops.init_db = [&](const app::InitDbArgs& a) { seen = a; };

    // A user without a password gets through the command line; the sign-in itself refuses that
    // pair later.
    Captured c = run_cli({"-q", "init-db", "--backend", "china:sandbox", "-u", "me", "--force"}, ops);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(seen.connection.backend, "china:sandbox");
    EXPECT_EQ(seen.sign_in.auth_user, "me");
    // Values not given must arrive as absent, so that the sign-in can tell them from values the
    // user chose.
    EXPECT_FALSE(seen.sign_in.auth_password.has_value());
    EXPECT_FALSE(seen.sign_in.auth_token.has_value());
    EXPECT_FALSE(seen.sign_in.custom_api_data.has_value());
    EXPECT_TRUE(seen.force);
    // Host and port have defaults and therefore always arrive, even when no OAuth sign-in is
    // meant.
    EXPECT_EQ(seen.sign_in.auth_oauth_port, 10500);
    EXPECT_EQ(seen.sign_in.auth_oauth_host, "localhost");
}

TEST(CommandLine, ManageCommandsReachTheirOperations) {
    std::optional<std::string> notebook;
    bool list_all = false;
    std::string backend;
    // Both handlers are replaced in one set, and each run below must reach its own.
    Operations ops = no_operations();
    ops.manage_list = [&](const std::filesystem::path&, const std::optional<std::string>& n, bool all) {
        notebook = n;
        list_all = all;
    };
    ops.manage_ping = [&](const app::ConnectionOptions& c, const std::filesystem::path&) { backend = c.backend; };

    EXPECT_EQ(run_cli({"-q", "manage", "list", "-n", "Work", "--all"}, ops).status, 0);
    EXPECT_EQ(notebook, "Work");
    EXPECT_TRUE(list_all);
    EXPECT_EQ(run_cli({"-q", "manage", "ping", "--backend", "china"}, ops).status, 0);
    EXPECT_EQ(backend, "china");
}

TEST(CommandLine, HelpListsCommandsInRegistrationOrderAndManageAlphabetically) {
    const Captured root = run_cli({"--help"}, no_operations());
    EXPECT_EQ(root.status, 0);
    // Leaves out search; the commands named here have to appear in this relative order, whatever
    // stands between them.
    const std::vector<std::string> order = {"init-db", "sync", "export", "reauth", "manage"};
    size_t last = 0;
    for (const auto& name : order) {
        // The line break, the two spaces before and the space after tie the match to a row of the
        // command list. The introduction also mentions "larkbox sync", which must not count.
        const size_t at = root.out.find("\n  " + name + " ");
        ASSERT_NE(at, std::string::npos) << name;
        // Each row must start after the previous one. Zero works as the first bound because text
        // stands before the list.
        EXPECT_GT(at, last) << name;
        last = at;
    }
    // Pins the line breaks of the introduction as well, so that the example commands stay on lines
    // of their own.
    EXPECT_NE(root.out.find(
                  "Larkbox keeps a backup of an Evernote or Yinxiang account in one SQLite file\n"
                  "and exports it as ENEX, Markdown and HTML.\n\nOn the first run, to export notes:\nlarkbox init-db\n"
                  "larkbox sync\nlarkbox export output_dir/"),
              std::string::npos);

    const Captured manage = run_cli({"manage", "--help"}, no_operations());
    EXPECT_EQ(manage.status, 0);
    // Positions in the text stand for the order: check before list before ping.
    const size_t check = manage.out.find("  check ");
    const size_t list = manage.out.find("  list ");
    const size_t ping = manage.out.find("  ping ");
    ASSERT_NE(check, std::string::npos);
    EXPECT_LT(check, list);
    EXPECT_LT(list, ping);
}

TEST(CommandLine, VersionRunsNoCommand) {
    // --version comes before a valid command and must win. If sync ran as well, its handler would
    // fail the test.
    const Captured c = run_cli({"--version", "sync"}, no_operations());
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "larkbox, version 2.6.0\n");
}

}  // namespace
}  // namespace larkbox::cli
