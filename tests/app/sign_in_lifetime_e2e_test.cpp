// The sign-in's end of life through the larkbox binary: the days it has
// left, its own exit status once it has ended, and an OAuth endpoint that
// answers with a web page.
#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

// Checks what larkbox tells the user about a sign-in that is running out, has been revoked or
// cannot begin. Backup starts a service and makes a database with a valid token; the tests then
// change the token or the service's behaviour and run further commands on that database. Messages
// are looked for in standard error, through contains. The OAuth test does without Backup because
// it needs a path where no database exists.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Backup {
    Backup() {
        options.env = service.env();
        const ProcessResult r = run_larkbox({"init-db", "-d", db.string(), "--token", service.token()}, options);
        // The ASSERT macros return from the function they stand in, which a constructor does not
        // allow, so a failed set-up is reported here and the test goes on.
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    FakeService service;
    TempDir dir;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    std::filesystem::path db = dir / "larkbox.db";
    ProcessOptions options;
};

TEST(SignInLifetime, SyncAndPingSayTheDaysLeftAndWarnBelowThirty) {
    Backup backup;
    const std::string warning = "WARNING | The sign-in ends in 10 day(s); run larkbox reauth before then.";
    struct Case {
        const char* name;
        std::string token;
        std::string line;
    };
    // The token is made with 10.5 days and the line says 10, since whole days are counted. The
    // spare half day keeps the seconds spent on the runs from turning it into 9.
    const Case cases[] = {
        {"a year left", backup.service.token(), "INFO | The sign-in has 364 days left."},
        {"ten days left", backup.service.token_expiring_in(10.5), warning},
    };
    for (const Case& c : cases) {
        // Replaces the token stored in the same database, so each case starts from its own
        // lifetime. Without success here the following runs would report on the previous token,
        // hence the ASSERT.
        ASSERT_EQ(run_larkbox({"reauth", "-d", backup.db.string(), "--token", c.token}, backup.options).exit_code, 0);
        const ProcessResult sync = run_larkbox({"sync", "-d", backup.db.string()}, backup.options);
        EXPECT_EQ(sync.exit_code, 0) << c.name << sync.err;
        EXPECT_TRUE(contains(sync.err, c.line)) << c.name << "\n" << sync.err;
        // ping has to say the same as sync, so the user hears of the end without downloading
        // anything.
        const ProcessResult ping = run_larkbox({"manage", "ping", "-d", backup.db.string()}, backup.options);
        EXPECT_EQ(ping.exit_code, 0) << c.name << ping.err;
        EXPECT_TRUE(contains(ping.err, c.line)) << c.name << "\n" << ping.err;
    }
}

TEST(SignInLifetime, ARevokedSignInEndsTheRunWithItsOwnStatusAndWhatToDo) {
    Backup backup;
    // Set after Backup is built, because init-db needs a token that the service still accepts.
    backup.service.set_faults(R"({"expire_tokens": true})");
    const ProcessResult sync = run_larkbox({"sync", "-d", backup.db.string()}, backup.options);
    // 5 is distinct from the 1 of an ordinary failure, so a script that runs sync can tell when a
    // new sign-in is needed.
    EXPECT_EQ(sync.exit_code, 5) << sync.err;
    EXPECT_TRUE(contains(sync.err, "CRITICAL | Authentication token expired or revoked! Please re-authenticate. Run "
                                   "'larkbox reauth' to sign in again."))
        << sync.err;
}

TEST(SignInLifetime, AnOAuthEndpointAnsweringWithAPageIsNamedWithItsStatus) {
    FakeService service;
    TempDir dir;
    ProcessOptions options;
    options.env = service.env();
    options.env["LARKBOX_ALLOW_NON_TTY_AUTH"] = "1";
    // With 200 the request itself succeeds, so the page must be recognised by its content; 503
    // shows that the message carries the actual status.
    for (const int status : {200, 503}) {
        // Builds the JSON by hand: for 503 the service receives {"oauth_page": 503}.
        service.set_faults(R"({"oauth_page": )" + std::to_string(status) + "}");
        const ProcessResult r =
            run_larkbox({"init-db", "-d", (dir / "new.db").string(), "--api-data", "fake-key:fake-secret"}, options);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "CRITICAL | The OAuth endpoint " + service.url() +
                                        "/oauth answered with a web page (HTTP status " + std::to_string(status) +
                                        ") instead of sign-in credentials;"))
            << r.err;
        EXPECT_TRUE(contains(r.err, "give the token with --token.")) << r.err;
        // Also keeps the rounds independent, since both use the same path.
        EXPECT_FALSE(std::filesystem::exists(dir / "new.db"));
    }
}

}  // namespace
}  // namespace larkbox::test
