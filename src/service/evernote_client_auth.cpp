#include "service/evernote_client_auth.h"

#include "service/evernote_auth_error.h"

namespace larkbox::service {

EvernoteClientAuth::EvernoteClientAuth(std::string backend, int network_error_retry_count, std::string consumer_key,
                                       std::string consumer_secret, std::optional<std::string> cafile)
    : EvernoteClient(std::move(backend), std::nullopt, network_error_retry_count, std::move(cafile)),
      consumer_key_(std::move(consumer_key)),
      consumer_secret_(std::move(consumer_secret)) {}

evernote::edam::AuthenticationResult EvernoteClientAuth::login(const std::string& username,
                                                               const std::string& password) {
    evernote::edam::AuthenticationParameters params;
    params.__set_usernameOrEmail(username);
    params.__set_password(password);
    params.__set_ssoLoginToken("");
    params.__set_consumerKey(consumer_key_);
    params.__set_consumerSecret(consumer_secret_);
    params.__set_deviceIdentifier("");
    params.__set_deviceDescription(device_description());
    params.__set_supportsTwoFactor(true);
    params.__set_supportsBusinessOnlyAccounts(true);
    try {
        return user_store().authenticateLongSessionV2(params);
    } catch (const evernote::edam::EDAMUserException& e) {
        // Never returns, so no return statement is needed after the handler. Other exception types
        // leave login untranslated.
        raise_auth_error(e);
    }
}

evernote::edam::AuthenticationResult EvernoteClientAuth::two_factor_auth(const std::string& auth_token,
                                                                         const std::string& ota_code) {
    // The short-lived token travels with this one call; a malformed one fails
    // here, before anything is sent.
    EvernoteClient with_token(backend(), auth_token, network_error_retry_count(), cafile());
    try {
        // Uses the temporary client's user store, so the call carries auth_token while this
        // object's own token stays as it was.
        return with_token.user_store().completeTwoFactorAuthentication(ota_code, "", device_description());
    } catch (const evernote::edam::EDAMUserException& e) {
        raise_auth_error(e);
    }
}

}  // namespace larkbox::service
