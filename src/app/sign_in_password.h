#pragma once

#include <optional>
#include <string>
#include <utility>

#include "UserStore.h"
#include "service/evernote_client_auth.h"

namespace larkbox::app {

// Signs in with user name and password (asking for what is missing on a
// terminal) and completes a two-factor challenge; returns the token.
std::string evernote_login_password(const std::optional<std::string>& auth_user,
                                    const std::optional<std::string>& auth_password, const std::string& backend,
                                    int network_retry_count, const std::optional<std::string>& cafile,
                                    const std::optional<std::string>& custom_api_data, const StopToken& stop = {});

// The missing one of user and password from the terminal; without a terminal both must be given.
std::pair<std::string, std::string> prompt_credentials(const std::optional<std::string>& user,
                                                       const std::optional<std::string>& password);

evernote::edam::AuthenticationResult handle_two_factor_auth(service::EvernoteClientAuth& auth_client,
                                                            const std::string& token, const std::string& delivery_hint);

service::EvernoteClientAuth get_auth_client(const std::string& backend, int network_retry_count,
                                            const std::optional<std::string>& cafile,
                                            const std::optional<std::string>& custom_api_data);

}  // namespace larkbox::app
