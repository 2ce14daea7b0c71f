// Signing in through the larkbox binary: OAuth with a stand-in browser,
// password with a one-time code typed at a terminal, and the refusals when no
// one sits at a terminal.
#include <gtest/gtest.h>

#include "config_db.h"
#include "support/fake_service.h"
#include "support/net.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

// Runs the larkbox binary as a child process against a FakeService that each test starts, and
// judges a sign-in by its exit status, its console text and the database file in a temporary
// directory. with_env gives every test the same starting environment, and a test then adds its own
// variables before the run. Runs without a terminal go through run_larkbox, which keeps out and
// err apart; the prompts need run_in_pty, which types the answers. Faults are set on the service
// before the run they should affect.
const std::string kApiData = "fake-key:fake-secret";

ProcessOptions with_env(const FakeService& service) {
    ProcessOptions options;
    options.env = service.env();
    // Overwrites whatever service.env() holds for this variable, so a test that wants sign-in
    // without a terminal has to set it after this call.
    options.env["LARKBOX_ALLOW_NON_TTY_AUTH"] = std::nullopt;
    // Bounds a run that would otherwise wait without end for a browser or for typed input.
    options.timeout = std::chrono::seconds(60);
    return options;
}

// OAuth is reached by leaving things out: with no token, user or password among the arguments, the
// consumer pair alone leads there. The callback address is given in full so that the port can
// differ from run to run.
std::vector<std::string> oauth_init(const TempDir& dir, int port) {
    return {"init-db",   "-d",           (dir / "larkbox.db").string(), "--api-data", kApiData, "--oauth-host",
            "127.0.0.1", "--oauth-port", std::to_string(port)};
}

TEST(SignIn, OAuthThroughTheBrowserCreatesTheDatabase) {
    FakeService service;
    TempDir dir;
    ProcessOptions options = with_env(service);
    options.env["LARKBOX_ALLOW_NON_TTY_AUTH"] = "yes";
    options.env["BROWSER"] = std::string(LARKBOX_TEST_DATA_DIR) + "/app/follow_browser.py";

    // The port is asked for at run time because the default one may be held by another process on
    // the machine.
    const ProcessResult r = run_larkbox(oauth_init(dir, free_loopback_port()), options);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The expected text stops at "oauth_token=", so the token the service hands out is not pinned.
    // This message goes to standard output, while the log record checked next goes to standard
    // error.
    EXPECT_NE(r.out.find("Opening authorization page...\nIf it didn't open automatically, please copy this URL "
                         "into your browser:\n" +
                         service.url() + "/OAuth.action?oauth_token="),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("Using OAuth authentication..."), std::string::npos);
    // The user name is read from the finished database, which shows that the sign-in was carried
    // through to the stored configuration.
    EXPECT_EQ(read_config(dir / "larkbox.db").at("user"), "larkbox-user");
}

TEST(SignIn, DeclinedAuthorizationEndsTheSignIn) {
    FakeService service;
    service.set_faults(R"({"oauth_decline": true})");
    TempDir dir;
    ProcessOptions options = with_env(service);
    options.env["LARKBOX_ALLOW_NON_TTY_AUTH"] = "1";
    options.env["BROWSER"] = std::string(LARKBOX_TEST_DATA_DIR) + "/app/follow_browser.py";

    const ProcessResult r = run_larkbox(oauth_init(dir, free_loopback_port()), options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Authorization declined!"), std::string::npos) << r.err;
    // Declining must leave no file behind, not even an empty database.
    EXPECT_FALSE(std::filesystem::exists(dir / "larkbox.db"));
}

TEST(SignIn, WithoutATerminalSignInNeedsPermissionOrCredentials) {
    FakeService service;
    TempDir dir;
    const std::string db = (dir / "larkbox.db").string();
    struct Case {
        std::vector<std::string> args;
        // Without a value the permission is absent; "no" is present but refuses. The first two
        // rows expect the same message from both.
        std::optional<std::string> allow;
        std::string message;
    };
    // Each row gets one step further before it is refused: OAuth without permission, a user
    // without a password, a two-factor account, an unknown user, a wrong password. The two-factor
    // row has permission "1" and still fails, because the binary run here has nothing that could
    // supply the code.
    const std::vector<Case> cases = {
        {{"init-db", "-d", db, "--api-data", kApiData},
         std::nullopt,
         "OAuth requires user input! Set LARKBOX_ALLOW_NON_TTY_AUTH=1 to allow non-tty OAuth."},
        {{"init-db", "-d", db, "--api-data", kApiData},
         "no",
         "OAuth requires user input! Set LARKBOX_ALLOW_NON_TTY_AUTH=1 to allow non-tty OAuth."},
        {{"init-db", "-d", db, "--backend", "china", "--api-data", kApiData, "-u", "larkbox-user"},
         "1",
         "--user and --password are required!"},
        {{"init-db", "-d", db, "--backend", "china:sandbox", "--api-data", kApiData, "-u", "larkbox-user@example.com",
          "-p", "fake-password"},
         "1",
         "Two-factor authentication requires user input! Set LARKBOX_ALLOW_NON_TTY_AUTH=1 and provide an OTA "
         "provider."},
        {{"init-db", "-d", db, "--backend", "china", "--api-data", kApiData, "-u", "nobody", "-p", "x"},
         "1",
         "Username not found!"},
        {{"init-db", "-d", db, "--backend", "china", "--api-data", kApiData, "-u", "larkbox-user", "-p", "wrong"},
         "1",
         "Invalid password!"},
    };
    for (const Case& c : cases) {
        ProcessOptions options = with_env(service);
        options.env["LARKBOX_ALLOW_NON_TTY_AUTH"] = c.allow;
        const ProcessResult r = run_larkbox(c.args, options);
        EXPECT_EQ(r.exit_code, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
        // Matters for the two-factor row, the one that passes this password on its command line.
        EXPECT_EQ(r.err.find("fake-password"), std::string::npos) << "a password was logged";
    }
    // All rows share one path, so a single check after the loop covers them: had any refused
    // sign-in created the file, it would still be there.
    EXPECT_FALSE(std::filesystem::exists(db));
}

// Arguments are readable by every user of the machine; the environment is not.
TEST(SignIn, SecretsComeFromTheEnvironmentWhenTheirOptionsAreAbsent) {
    FakeService service;
    TempDir dir;
    const std::string db = (dir / "larkbox.db").string();
    const std::string token = service.token();

    ProcessOptions options = with_env(service);
    options.env["LARKBOX_TOKEN"] = token;
    // Neither --token nor a user is given, so the token stored below can have come from the
    // environment alone.
    ProcessResult r = run_larkbox({"init-db", "-d", db}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_config(db).at("auth_token"), token);

    // The option, when given, wins over the environment.
    options.env["LARKBOX_TOKEN"] = "S=s1:U=1:not-a-token";
    // The environment now holds a different token from the one on the command line, so a
    // successful reauth shows which of the two was used.
    r = run_larkbox({"reauth", "-d", db, "--token", token}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;

    // Password and consumer pair: the sign-in gets as far as the password check.
    options.env["LARKBOX_TOKEN"] = std::nullopt;
    // The password is wrong on purpose. "Invalid password!" can appear only once the consumer pair
    // and the password have both been picked up, so one message proves both variables were read.
    options.env["LARKBOX_PASSWORD"] = "env-password-17";
    options.env["LARKBOX_API_DATA"] = kApiData;
    // Uses a second path because the first run already created larkbox.db.
    r = run_larkbox({"init-db", "-d", (dir / "other.db").string(), "--backend", "china", "-u", "larkbox-user"},
                    options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Invalid password!"), std::string::npos) << r.err;
    // The value is distinctive, so finding it in the log could not be a chance match.
    EXPECT_EQ(r.err.find("env-password-17"), std::string::npos) << "the password was logged";
}

TEST(SignIn, PasswordAndOneTimeCodeTypedAtATerminal) {
    FakeService service;
    TempDir dir;
    const std::string db = (dir / "larkbox.db").string();
    // run_in_pty takes a whole argument vector, program first, unlike run_larkbox, which takes the
    // arguments alone. No -p is given, which is what brings up the password prompt.
    std::vector<std::string> argv{LARKBOX_BINARY, "init-db",    "-d",     db,   "--backend",
                                  "china",        "--api-data", kApiData, "-u", "larkbox-user@example.com"};
    // Each pair is a piece of prompt to wait for and the answer to type. "code (" matches the
    // fixed part of the second prompt, ahead of the hint about the phone. The permission variable
    // stays unset, since a terminal is enough.
    const PtyResult r =
        run_in_pty(argv, with_env(service), {{"Password: ", "fake-password\n"}, {"code (", "123456\n"}});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Password: "), std::string::npos) << r.out;
    // A terminal shows typed characters in its output unless echo is off, so the password would
    // turn up here if the prompt had left echo on.
    EXPECT_EQ(r.out.find("fake-password"), std::string::npos) << "the password was echoed";
    EXPECT_NE(r.out.find("Enter one-time code (a phone ending in 42): "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Successfully initialized database for larkbox-user!"), std::string::npos) << r.out;
    EXPECT_EQ(read_config(db).at("backend"), "china");
    EXPECT_TRUE(r.echo_at_end);
}

TEST(SignIn, CtrlCAtThePasswordPromptLeavesTheTerminalEchoing) {
    FakeService service;
    TempDir dir;
    const std::string db = (dir / "larkbox.db").string();
    std::vector<std::string> argv{LARKBOX_BINARY, "init-db",    "-d",     db,   "--backend",
                                  "china",        "--api-data", kApiData, "-u", "larkbox-user@example.com"};
    // \x03 is the character Ctrl-C sends; the terminal turns it into an interrupt while the prompt
    // has echo switched off.
    const PtyResult r = run_in_pty(argv, with_env(service), {{"Password: ", "\x03"}});
    // Any failing status will do; the test does not fix which one an interrupt gives.
    EXPECT_NE(r.exit_code, 0) << r.out;
    // If the interrupt ended the program before echo was restored, the user's shell would go on
    // hiding what is typed.
    EXPECT_TRUE(r.echo_at_end) << r.out;
    EXPECT_FALSE(std::filesystem::exists(db));
}

}  // namespace
}  // namespace larkbox::test
