#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/interrupt.h"
#include "service/evernote_oauth_client.h"

namespace larkbox::app {

// Gives the one-time code for a delivery hint (which may be empty).
using OtaProvider = std::function<std::string(const std::string& delivery_hint)>;

// Installs the process-wide provider of one-time codes; an empty function removes it.
void set_ota_provider(OtaProvider provider);

// The one-time code: from the installed provider, else from the terminal.
std::string prompt_ota(const std::string& delivery_hint);

// True when LARKBOX_ALLOW_NON_TTY_AUTH is 1, on, yes or true (any case).
bool non_tty_auth_allowed();

// Signs in through the browser and the local callback server; returns the token.
std::string evernote_login_oauth(const std::string& backend, int oauth_port, const std::string& oauth_host,
                                 const std::optional<std::string>& custom_api_data, const StopToken& stop = {});

service::EvernoteOAuthClient get_oauth_client(const std::string& backend,
                                              const std::optional<std::string>& custom_api_data);

// Asks the desktop to open the address in the default browser; failures are
// left to the user, who has the address printed.
void open_in_browser(const std::string& url);

}  // namespace larkbox::app
