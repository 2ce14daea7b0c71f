/*
 * Answers the user-store calls: version check, user lookup, bearer token and the one- or two-step
 * sign-in. Each call applies its faults first, before any token or password is looked at. A
 * password login with a second factor gets a short-lived pending token, which
 * completeTwoFactorAuthentication trades, together with the code, for a full one; signed_in builds
 * the answer for both steps.
 */
#include "fake-service/user_store_handler.h"

#include <algorithm>

#include "edam_constants.h"
#include "fake-service/bearer_tokens.h"
#include "fake-service/call_guard.h"
#include "fake-service/edam_errors.h"

namespace larkbox::fake {

namespace {

using Code = edam::EDAMErrorCode;

// Returns a pointer into account.passwords, or null for an unknown name; it stays valid only while
// that list is unchanged.
const PasswordLogin* find_login(const Account& account, const std::string& name) {
    const auto it = std::find_if(account.passwords.begin(), account.passwords.end(),
                                 [&](const PasswordLogin& p) { return p.username == name; });
    return it == account.passwords.end() ? nullptr : &*it;
}

}  // namespace

bool UserStoreHandler::checkVersion(const std::string&, int16_t major, int16_t minor) {
    apply_call_faults(state_, "checkVersion");
    // The major versions must be equal, while a client with an older minor version is accepted.
    return major == edam::g_edam_constants.EDAM_VERSION_MAJOR && minor <= edam::g_edam_constants.EDAM_VERSION_MINOR;
}

void UserStoreHandler::getUser(edam::User& result, const std::string& token) {
    apply_call_faults(state_, "getUser");
    const TokenClaims claims = require_token(state_, token, TokenUse::user_store);
    result = *state_.account.find_user(claims.user_id);
}

void UserStoreHandler::getNAPAccessToken(std::string& result, const std::string& token) {
    apply_call_faults(state_, "getNAPAccessToken");
    const TokenClaims claims = require_token(state_, token, TokenUse::user_store);
    result = issue_bearer_token(claims.user_id, now_ms());
}

edam::AuthenticationResult UserStoreHandler::signed_in(const edam::User& user, bool pending) const {
    // One clock reading serves both the answer and the token, so the expiration the client sees
    // equals the one signed into the token. With the default settings a pending sign-in lasts 5 *
    // 60 * 1000 = 300000 ms.
    const std::int64_t now = now_ms();
    const std::int64_t expires = now + (pending ? state_.second_factor_lifetime_ms : state_.token_lifetime_ms);
    edam::AuthenticationResult result;
    result.__set_currentTime(now);
    result.__set_expiration(expires);
    result.__set_authenticationToken(
        state_.tokens.issue({state_.account.user.shardId, user.id, expires, pending}, now));
    result.__set_user(user);
    result.__set_noteStoreUrl(state_.service_url + "/edam/note/" + state_.account.user.shardId);
    result.__set_webApiUrlPrefix(state_.service_url + "/shard/" + state_.account.user.shardId + "/");
    return result;
}

void UserStoreHandler::authenticateLongSessionV2(edam::AuthenticationResult& result,
                                                 const edam::AuthenticationParameters& params) {
    apply_call_faults(state_, "authenticateLongSessionV2");
    if (params.consumerKey != state_.consumer_key || params.consumerSecret != state_.consumer_secret)
        throw_user_error(Code::INVALID_AUTH, "consumerKey");
    const PasswordLogin* login = find_login(state_.account, params.usernameOrEmail);
    // throw_user_error must not return here, because the next line dereferences login.
    if (!login) throw_user_error(Code::INVALID_AUTH, "username");
    // Tested before the password, so a disabled login reports AUTH_EXPIRED whatever password came
    // with it.
    if (login->login_disabled) throw_user_error(Code::AUTH_EXPIRED, "password");
    if (login->password != params.password) throw_user_error(Code::INVALID_AUTH, "password");
    const edam::User* user = state_.account.find_user(login->username);
    const bool two_factor = login->two_factor_code.has_value();
    // A login with no user of its own signs in as account.user.
    result = signed_in(user ? *user : state_.account.user, two_factor);
    if (two_factor) {
        result.__set_secondFactorRequired(true);
        result.__set_secondFactorDeliveryHint(login->two_factor_hint);
    }
}

void UserStoreHandler::completeTwoFactorAuthentication(edam::AuthenticationResult& result, const std::string& token,
                                                       const std::string& code, const std::string&,
                                                       const std::string&) {
    apply_call_faults(state_, "completeTwoFactorAuthentication");
    const TokenClaims claims = require_token(state_, token, TokenUse::second_factor);
    const Account& account = state_.account;
    const bool code_matches =
        std::any_of(account.passwords.begin(), account.passwords.end(), [&](const PasswordLogin& p) {
            const edam::User* owner = account.find_user(p.username);
            // The owner falls back to account.user just as at sign-in, so the ids agree for the
            // same login. A login without a second factor holds no code and never equals the one
            // sent, not even an empty one.
            return (owner ? owner->id : account.user.id) == claims.user_id && p.two_factor_code == code;
        });
    if (!code_matches) throw_user_error(Code::INVALID_AUTH, "oneTimeCode");
    result = signed_in(*state_.account.find_user(claims.user_id), false);
}

}  // namespace larkbox::fake
