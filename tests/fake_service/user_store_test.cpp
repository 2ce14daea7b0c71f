/*
 * Checks how the user store and note store accept and refuse authentication tokens, and how
 * password sign-in hands them out. One fake service and one set of store clients are shared by the
 * whole suite through static members, and the faults are cleared before each test. Refusals go
 * through a helper that catches the thrown exception, so that its error code and parameter can be
 * compared. Successful sign-ins are proved by passing the returned token to getUser and reading
 * back the username.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "edam_stores.h"

namespace larkbox::test {
namespace {

using evernote::edam::EDAMErrorCode;
using evernote::edam::EDAMUserException;

class UserStoreTest : public ::testing::Test {
protected:
    // The stores are built from the running service, so the service has to come first. The extra
    // user gives the tests a second account whose tokens they can ask for.
    static void SetUpTestSuite() {
        service = std::make_unique<FakeService>(
            std::vector<std::string>{"--account", fixture_account_path(), "--extra-user", "somebody-else"});
        stores = std::make_unique<EdamStores>(*service);
    }
    // Goes in the reverse order of the set-up, because the stores were built on a reference to the
    // service.
    static void TearDownTestSuite() {
        stores.reset();
        service.reset();
    }
    // Faults live in the shared service and outlast a test. Without this reset, the expire_tokens
    // fault set below would still be on when the next test calls getUser.
    void SetUp() override { service->set_faults("{}"); }

    // Returns a copy of the caught exception so that callers can check several fields. If nothing
    // is thrown, it records a failure and returns a default exception, so the caller's own
    // comparisons still run. An exception of another type passes through and fails the test.
    static EDAMUserException user_error_of(const std::function<void()>& call) {
        try {
            call();
        } catch (const EDAMUserException& e) {
            return e;
        }
        ADD_FAILURE() << "expected an EDAMUserException";
        return {};
    }

    // Static because GoogleTest makes a new fixture object for each test, while the service must
    // outlive them.
    static inline std::unique_ptr<FakeService> service;
    static inline std::unique_ptr<EdamStores> stores;
};

TEST_F(UserStoreTest, ReadyLineGivesAWorkingTokenAndEnvironment) {
    evernote::edam::User user;
    stores->user_store()->getUser(user, service->token());
    EXPECT_EQ(user.username, "fixture-user");
    EXPECT_EQ(user.id, 31);
    EXPECT_TRUE(stores->user_store()->checkVersion("test", 1, 28));
    EXPECT_FALSE(stores->user_store()->checkVersion("test", 2, 0));
    EXPECT_EQ(service->env().at("LARKBOX_SERVICE_HOST"), service->host());
    EXPECT_EQ(service->env().at("LARKBOX_CA_BUNDLE"), service->ca_file());

    // Reuses the same user object, so the changed name shows that the token alone selects the
    // account.
    stores->user_store()->getUser(user, service->token_for("somebody-else"));
    EXPECT_EQ(user.username, "somebody-else");
}

TEST_F(UserStoreTest, TokensAreCheckedOnEveryStore) {
    std::string tampered = service->token();
    // The last character is replaced by one that must differ: a token ending in 0 then ends in 1,
    // and one ending in 7 then ends in 0. The length stays the same, so the refusal is
    // INVALID_AUTH and not BAD_DATA_FORMAT.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::string token;
        bool note_store;
        EDAMErrorCode::type code;
    };
    // The last row uses a token that the user store accepts in the test above; only the note store
    // has to refuse it.
    const Case cases[] = {
        {"garbage", "not-a-token", false, EDAMErrorCode::BAD_DATA_FORMAT},
        {"empty", "", true, EDAMErrorCode::BAD_DATA_FORMAT},
        {"signature changed", tampered, false, EDAMErrorCode::INVALID_AUTH},
        {"expired", service->token_for("fixture-user", true), true, EDAMErrorCode::AUTH_EXPIRED},
        {"another user at the note store", service->token_for("somebody-else"), true, EDAMErrorCode::INVALID_AUTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EDAMUserException error = user_error_of([&] {
            if (c.note_store) {
                evernote::edam::SyncState state;
                stores->note_store()->getSyncState(state, c.token);
            } else {
                evernote::edam::User user;
                stores->user_store()->getUser(user, c.token);
            }
        });
        EXPECT_EQ(error.errorCode, c.code);
        EXPECT_EQ(error.parameter, "authenticationToken");
    }

    // Set after the loop so that the table above runs without it. The token used here is otherwise
    // valid, so AUTH_EXPIRED can come only from the fault.
    service->set_faults(R"({"expire_tokens": true})");
    evernote::edam::User user;
    EXPECT_EQ(user_error_of([&] { stores->user_store()->getUser(user, service->token()); }).errorCode,
              EDAMErrorCode::AUTH_EXPIRED);
}

// The Thrift setters also mark optional fields as present; a plain assignment would leave such a
// field out of the message.
evernote::edam::AuthenticationParameters credentials(const std::string& username, const std::string& password,
                                                     const std::string& consumer_key = "fake-key") {
    evernote::edam::AuthenticationParameters params;
    params.__set_usernameOrEmail(username);
    params.__set_password(password);
    params.__set_ssoLoginToken("");
    params.__set_consumerKey(consumer_key);
    params.__set_consumerSecret("fake-secret");
    params.__set_deviceIdentifier("");
    params.__set_deviceDescription("larkbox");
    params.__set_supportsTwoFactor(true);
    params.__set_supportsBusinessOnlyAccounts(true);
    return params;
}

TEST_F(UserStoreTest, PasswordSignInRefusesWrongCredentials) {
    struct Case {
        evernote::edam::AuthenticationParameters params;
        EDAMErrorCode::type code;
        const char* parameter;
    };
    // Each row departs from the accepted combination of fixture-user, open-sesame and fake-key,
    // and the reported parameter must name the field at fault.
    const Case cases[] = {
        {credentials("nobody", "open-sesame"), EDAMErrorCode::INVALID_AUTH, "username"},
        {credentials("fixture-user", "wrong"), EDAMErrorCode::INVALID_AUTH, "password"},
        {credentials("google-only", "irrelevant"), EDAMErrorCode::AUTH_EXPIRED, "password"},
        {credentials("fixture-user", "open-sesame", "other-key"), EDAMErrorCode::INVALID_AUTH, "consumerKey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        evernote::edam::AuthenticationResult result;
        const auto error = user_error_of([&] { stores->user_store()->authenticateLongSessionV2(result, c.params); });
        EXPECT_EQ(error.errorCode, c.code);
        EXPECT_EQ(error.parameter, c.parameter);
    }
}

TEST_F(UserStoreTest, PasswordSignInWithAndWithoutSecondFactor) {
    evernote::edam::AuthenticationResult plain;
    stores->user_store()->authenticateLongSessionV2(plain, credentials("fixture-user", "open-sesame"));
    EXPECT_FALSE(plain.secondFactorRequired);
    evernote::edam::User user;
    stores->user_store()->getUser(user, plain.authenticationToken);
    EXPECT_EQ(user.username, "fixture-user");

    evernote::edam::AuthenticationResult first;
    stores->user_store()->authenticateLongSessionV2(first, credentials("fixture-user@example.com", "open-sesame"));
    // Fatal, because the remaining steps need a first token that is waiting for its second factor.
    ASSERT_TRUE(first.secondFactorRequired);
    EXPECT_EQ(first.secondFactorDeliveryHint, "a phone ending in 42");
    // Both times are in milliseconds and come from the same reply, so the local clock plays no
    // part. The limit is 3,600,000 ms, one hour.
    EXPECT_LT(first.expiration - first.currentTime, 3600 * 1000) << "the first token must be short-lived";
    // The short-lived token serves only to complete the sign-in.
    EXPECT_EQ(user_error_of([&] { stores->user_store()->getUser(user, first.authenticationToken); }).errorCode,
              EDAMErrorCode::INVALID_AUTH);

    evernote::edam::AuthenticationResult done;
    // A wrong code must not use up the first token: the same token completes the sign-in below.
    const auto wrong_code = user_error_of([&] {
        stores->user_store()->completeTwoFactorAuthentication(done, first.authenticationToken, "000000", "", "larkbox");
    });
    EXPECT_EQ(wrong_code.errorCode, EDAMErrorCode::INVALID_AUTH);
    EXPECT_EQ(wrong_code.parameter, "oneTimeCode");

    stores->user_store()->completeTwoFactorAuthentication(done, first.authenticationToken, "424242", "", "larkbox");
    stores->user_store()->getUser(user, done.authenticationToken);
    EXPECT_EQ(user.username, "fixture-user");
}

}  // namespace
}  // namespace larkbox::test
