#pragma once

#include <optional>
#include <string>

#include "service/evernote_client.h"
#include "sync/evernote_client_sync.h"

namespace larkbox::app {

// Signs in anew: password sign-in for "china..." backends, OAuth otherwise.
std::string get_auth_token(const std::optional<std::string>& auth_user,
                           const std::optional<std::string>& auth_password, int auth_oauth_port,
                           const std::string& auth_oauth_host, const std::string& backend, int network_retry_count,
                           bool use_system_ssl_ca, const std::optional<std::string>& custom_api_data);

// A sync client whose token the service has accepted, with the user name known.
EvernoteClientSync get_sync_client(const std::string& auth_token, const std::string& backend,
                                   int network_error_retry_count, bool use_system_ssl_ca, int max_chunk_results,
                                   bool is_jwt_needed);

// A client without token, for the connection test; makes no call.
EvernoteClient get_ping_client(const std::string& backend, int network_error_retry_count, bool use_system_ssl_ca);

}  // namespace larkbox::app
