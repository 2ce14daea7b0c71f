#pragma once

#include <optional>
#include <string>

#include "app/operations.h"
#include "service/evernote_client.h"
#include "sync/evernote_client_sync.h"

namespace larkbox::app {

// Signs in anew: password sign-in for "china..." backends, OAuth otherwise.
std::string get_auth_token(const SignInOptions& sign_in, const ConnectionOptions& connection);

// A sync client whose token the service has accepted, with the user name known.
EvernoteClientSync get_sync_client(const std::string& auth_token, const std::string& backend,
                                   int network_error_retry_count, bool use_system_ssl_ca, int max_chunk_results,
                                   bool is_jwt_needed);

// A client without token, for the connection test; makes no call.
EvernoteClient get_ping_client(const ConnectionOptions& connection);

struct SignedIn {
    std::string token;
    EvernoteClientSync client;
};

// The given token, or else a new one from signing in, once the service has
// accepted it.
SignedIn sign_in_and_verify(const SignInOptions& sign_in, const ConnectionOptions& connection);

}  // namespace larkbox::app
