// init-db, reauth and manage ping through the larkbox binary against the
// local stand-in service.
#include <gtest/gtest.h>

#include "config_db.h"
#include "support/fake_service.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

// Points the larkbox process at the given fake service through its environment; the timeout bounds
// a run that hangs.
ProcessOptions with_env(const FakeService& service) {
    ProcessOptions options;
    options.env = service.env();
    options.timeout = std::chrono::seconds(60);
    return options;
}

// Counts all requests the service has recorded, so equal counts before and after a run mean that
// the run sent none.
size_t edam_requests(const FakeService& service) { return service.requests().size(); }

TEST(AccountOperations, InitDbWithATokenWritesExactlyTheSixSettings) {
    FakeService service;
    TempDir dir;
    const auto db = dir / "larkbox.db";
    ProcessResult r = run_larkbox({"init-db", "-d", db.string(), "--token", service.token()}, with_env(service));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Successfully initialized database for larkbox-user!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Current login expires at "), std::string::npos);
    // Checks the error output, where the messages go, for the secret itself.
    EXPECT_EQ(r.err.find(service.token()), std::string::npos) << "the token was logged";

    const auto config = read_config(db);
    const std::map<std::string, std::string> expected = {{"DB_VERSION", "8"},
                                                         {"USN", "0"},
                                                         {"auth_token", service.token()},
                                                         {"user", "larkbox-user"},
                                                         {"backend", "evernote"},
                                                         {"last_connection_tasks", "0"}};
    // Compares the whole map, so an additional setting fails the test just as a missing or
    // different one does.
    EXPECT_EQ(config, expected);
    // The file holds the auth token, so only its owner may read or write it: mode 0600, with any
    // group or other bit failing the comparison.
    EXPECT_EQ(std::filesystem::status(db).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A second run touches neither the file nor the service.
    const size_t before = edam_requests(service);
    // Same command without --force, which must refuse before it contacts the service.
    r = run_larkbox({"init-db", "-d", db.string(), "--token", service.token()}, with_env(service));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Database already exists. Use --force option to overwrite existing database file."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(edam_requests(service), before);
}

// The new token has to be checked before the existing database is replaced. Exit code 5 is
// expected here, where the other refusals in these tests give 1.
TEST(AccountOperations, ForcedInitWithARejectedTokenKeepsTheOldFile) {
    FakeService service;
    TempDir dir;
    const auto db = dir / "larkbox.db";
    ASSERT_EQ(run_larkbox({"init-db", "-d", db.string(), "--token", service.token()}, with_env(service)).exit_code, 0);
    const std::string before = read_file(db);

    const ProcessResult r =
        run_larkbox({"init-db", "--force", "-d", db.string(), "--token", service.token_for("larkbox-user", true)},
                    with_env(service));
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.err.find("Authentication token expired or revoked! Please re-authenticate. Run 'larkbox reauth'"),
              std::string::npos)
        << r.err;
    // Compares the file's full contents, not just its settings, so any rewrite that changes a byte
    // is noticed.
    EXPECT_EQ(read_file(db), before);
}

// The exit code is left unchecked because both outcomes are acceptable: the run may fail and keep
// the old file, or succeed with a complete new one.
TEST(AccountOperations, ForcedInitNeverLeavesTheBackupMissingOrHalfMade) {
    FakeService service;
    TempDir dir;
    const auto db = dir / "larkbox.db";
    ASSERT_EQ(run_larkbox({"init-db", "-d", db.string(), "--token", service.token()}, with_env(service)).exit_code, 0);
    // Something that stops SQLite from writing a file at the database's own
    // path: building the new database there would fail half-way.
    std::filesystem::create_directory(dir / "larkbox.db-journal");

    const std::string fresh = service.token_for("larkbox-user");
    const ProcessResult r = run_larkbox({"init-db", "--force", "-d", db.string(), "--token", fresh}, with_env(service));
    // Removed before the settings are read, so the obstacle affects only the run under test.
    std::filesystem::remove(dir / "larkbox.db-journal");
    // The old backup or the whole new one; nothing in between.
    const auto config = read_config(db);
    // Six is the full set written by init-db, so a database abandoned half-way shows up as a
    // smaller count. The assertion also stops the test before at() could throw on a missing key.
    ASSERT_EQ(config.size(), 6u) << r.err;
    EXPECT_EQ(config.at("user"), "larkbox-user") << r.err;
    EXPECT_TRUE(config.at("auth_token") == fresh || config.at("auth_token") == service.token()) << r.err;
    // No temporary file with ".new-" in its name may stay beside the database, whichever way the
    // run ended.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
}

// The second account is registered with the service, so its token is refused for belonging to the
// wrong user and not for being unknown.
TEST(AccountOperations, ReauthRefusesAnotherAccountsToken) {
    FakeService service({"--extra-user", "someone-else"});
    TempDir dir;
    const auto db = dir / "larkbox.db";
    ASSERT_EQ(run_larkbox({"init-db", "-d", db.string(), "--token", service.token()}, with_env(service)).exit_code, 0);

    ProcessResult r =
        run_larkbox({"reauth", "-d", db.string(), "--token", service.token_for("someone-else")}, with_env(service));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Current user of this database is larkbox-user, not someone-else! Each user must use a "
                         "different database file."),
              std::string::npos)
        << r.err;
    // The refusal must leave the stored token as it was.
    EXPECT_EQ(read_config(db).at("auth_token"), service.token());

    // The counterpart: the same command with a token of the database's own user succeeds and
    // replaces the stored token.
    const std::string fresh = service.token_for("larkbox-user");
    r = run_larkbox({"reauth", "-d", db.string(), "--token", fresh}, with_env(service));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Successfully refreshed auth token for larkbox-user!"), std::string::npos);
    EXPECT_EQ(read_config(db).at("auth_token"), fresh);
}

// No database is passed, so ping has to work without one.
TEST(AccountOperations, PingReportsConnectionAndDetailsOnlyWhenVerbose) {
    FakeService service;
    ProcessResult r = run_larkbox({"manage", "ping"}, with_env(service));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Connection OK!"), std::string::npos);
    // Details must be absent by default; the second run shows that -v brings them out, which keeps
    // this check from passing on a changed wording.
    EXPECT_EQ(r.err.find("Version check status"), std::string::npos);

    r = run_larkbox({"-v", "manage", "ping"}, with_env(service));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Version check status: True"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("UserStore endpoint URL: " + service.url() + "/edam/user"), std::string::npos) << r.err;
}

// Replaces the CA bundle from the service's environment with the system one, which does not vouch
// for the local service, so the TLS handshake fails. The low retry count keeps the failing run
// short, and the message must name the host that was contacted.
TEST(AccountOperations, PingWithAnUntrustedCertificateNamesTheHost) {
    FakeService service;
    ProcessOptions options = with_env(service);
    options.env["LARKBOX_CA_BUNDLE"] = "/etc/ssl/certs/ca-certificates.crt";
    const ProcessResult r = run_larkbox({"manage", "ping", "--network-retry-count", "1"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("SSL certificate verification failed for host '127.0.0.1'"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace larkbox::test
