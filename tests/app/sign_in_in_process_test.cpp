// The sign-in front end called in-process against the stand-in service: the
// one-time-code provider and which calls a verified client makes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/sign_in.h"
#include "app/sign_in_oauth.h"
#include "app/sign_in_password.h"
#include "common/errors.h"
#include "support/fake_service.h"
#include "support/service_environment.h"

namespace larkbox::app {
namespace {

// Removes the installed one-time-code provider at the end of a test.
struct OtaProviderScope {
    // The provider is shared by the whole process, so it would outlast its test. One test installs
    // a lambda that refers to its own local vector, and a later call would then reach a vector
    // that is gone.
    ~OtaProviderScope() { set_ota_provider({}); }
};

std::vector<std::string> thrift_methods(const test::FakeService& service) {
    std::vector<std::string> methods;
    // Keeps the service's order of requests and passes over those without a method name, so the
    // result can be compared as a sequence of calls.
    for (const auto& request : service.requests())
        if (request.contains("thrift_method") && request["thrift_method"].is_string())
            methods.push_back(request["thrift_method"]);
    return methods;
}

TEST(SignInInProcess, AnInstalledProviderAnswersTheTwoFactorChallenge) {
    test::FakeService service;
    test::ServiceEnvironment environment(service);
    OtaProviderScope provider_scope;
    std::vector<std::string> hints;
    // Records each hint as well as answering, so the test can tell how often it was asked and with
    // what.
    set_ota_provider([&](const std::string& hint) {
        hints.push_back(hint);
        return std::string("123456");
    });
    const std::string token =
        evernote_login_password(std::string("larkbox-user@example.com"), std::string("fake-password"), "china", 1,
                                service.ca_file(), std::string("fake-key:fake-secret"));
    // Exactly one entry: the provider is asked once, and gets the bare hint without the wording of
    // the terminal prompt.
    EXPECT_EQ(hints, std::vector<std::string>{"a phone ending in 42"});
    // Compares the whole list, so an extra call, a missing one or a changed order fails the test.
    EXPECT_EQ(thrift_methods(service),
              (std::vector<std::string>{"authenticateLongSessionV2", "completeTwoFactorAuthentication"}));

    // Uses the returned token for a real client, which shows that it is the token of a completed
    // sign-in and not one from the password step.
    sync::EvernoteClientSync client = get_sync_client(token, "china", 1, false, 1, false);
    EXPECT_EQ(client.user(), "larkbox-user");
}

TEST(SignInInProcess, AWrongOneTimeCodeEndsTheSignInWithItsMessage) {
    test::FakeService service;
    test::ServiceEnvironment environment(service);
    OtaProviderScope provider_scope;
    set_ota_provider([](const std::string&) { return std::string("000000"); });
    try {
        evernote_login_password(std::string("larkbox-user@example.com"), std::string("fake-password"), "china", 1,
                                service.ca_file(), std::string("fake-key:fake-secret"));
        // Reached when no exception is thrown. An exception of another type is not caught below
        // and fails the test too.
        FAIL() << "a wrong code was accepted";
    } catch (const ProgramTerminatedError& e) {
        EXPECT_STREQ(e.what(), "Invalid one-time code!");
    }
}

TEST(SignInInProcess, AVerifiedClientAsksForTheBearerTokenOnlyWhenTasksNeedIt) {
    test::FakeService service;
    test::ServiceEnvironment environment(service);
    // The client is dropped at once; what counts is the calls its creation leaves in the service's
    // record.
    get_sync_client(service.token(), "evernote", 1, false, 1, false);
    std::vector<std::string> methods = thrift_methods(service);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "getNAPAccessToken"), 0);

    // Starts the count afresh. The next call differs from the first in its last argument alone, so
    // that argument accounts for the one token request.
    service.clear_requests();
    get_sync_client(service.token(), "evernote", 1, false, 1, true);
    methods = thrift_methods(service);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "getNAPAccessToken"), 1);
}

TEST(SignInInProcess, NonTerminalPermissionReadsTheUsualYesWords) {
    struct Case {
        const char* value;
        bool allowed;
    };
    // The mixed spellings "TRUE" and "On" show that letter case makes no difference.
    for (const Case& c : {Case{"1", true}, Case{"TRUE", true}, Case{"On", true}, Case{"yes", true}, Case{"0", false},
                          Case{"no", false}, Case{"", false}}) {
        ::setenv("LARKBOX_ALLOW_NON_TTY_AUTH", c.value, 1);
        EXPECT_EQ(non_tty_auth_allowed(), c.allowed) << c.value;
    }
    ::unsetenv("LARKBOX_ALLOW_NON_TTY_AUTH");
    // An absent variable means no permission. Removing it also keeps the last value of the loop
    // from reaching tests that run later in this process.
    EXPECT_FALSE(non_tty_auth_allowed());
}

}  // namespace
}  // namespace larkbox::app
