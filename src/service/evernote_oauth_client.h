#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "service/evernote_client.h"
#include "service/oauth_signer.h"

namespace larkbox::service {

// The user declined, or the service refused, the authorization.
class OAuthDeclinedError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// The OAuth endpoint answered with something other than credentials (a web
// page, a refusal); the message names the HTTP status and what to do.
class OAuthAnswerError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// The service's OAuth 1.0a endpoints: a request token, the address of the
// authorization page, and the access token, which is the account's token.
class EvernoteOAuthClient : public EvernoteClientBase {
public:
    EvernoteOAuthClient(std::string backend, std::string consumer_key, std::string consumer_secret);

    // Starts a new session with `callback_url` and fetches a request token.
    std::string get_authorize_url(const std::string& callback_url);

    // The request token of the current session; empty before one was fetched.
    std::string request_token() const { return session_ ? session_->request_token : std::string(); }

    // Exchanges the browser's callback (a path with its query) for the token.
    std::string get_access_token(std::string_view callback_response_raw);

private:
    struct Session {
        std::string callback_url;
        std::string request_token;
        std::string request_token_secret;
    };

    // A signed POST to the "oauth" endpoint; returns the form-encoded answer's body.
    std::string signed_post(const OAuthParams& protocol, std::string_view token_secret, bool refusal_is_decline) const;

    std::string client_key_;
    std::string client_secret_;
    std::optional<Session> session_;
};

}  // namespace larkbox::service
