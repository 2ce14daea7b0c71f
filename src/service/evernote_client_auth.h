#pragma once

#include <optional>
#include <string>

#include "UserStore.h"
#include "service/evernote_client.h"

namespace larkbox::service {

// Signs in with user name and password, and completes the two-factor step.
// Created without a token; talks to the user store only.
class EvernoteClientAuth : public EvernoteClient {
public:
    EvernoteClientAuth(std::string backend, int network_error_retry_count, std::string consumer_key,
                       std::string consumer_secret, std::optional<std::string> cafile = std::nullopt);

    // EvernoteAuthError for wrong credentials; a result that asks for a second
    // factor carries a short-lived token and the delivery hint.
    evernote::edam::AuthenticationResult login(const std::string& username, const std::string& password);

    // Completes the sign-in with the short-lived token of login() and the code.
    evernote::edam::AuthenticationResult two_factor_auth(const std::string& auth_token, const std::string& ota_code);

private:
    std::string consumer_key_;
    std::string consumer_secret_;
};

}  // namespace larkbox::service
