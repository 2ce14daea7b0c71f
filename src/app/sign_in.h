#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/operations.h"
#include "service/evernote_client.h"
#include "service/evernote_token.h"
#include "sync/evernote_client_sync.h"

namespace larkbox::app {

// Signs in anew: password sign-in for "china..." backends, OAuth otherwise.
std::string get_auth_token(const SignInOptions& sign_in, const ConnectionOptions& connection,
                           const StopToken& stop = {});

// A sync client whose token the service has accepted, with the user name
// known. `watch`, when given, serves every call from the first one on, as
// `stop` does.
sync::EvernoteClientSync get_sync_client(const std::string& auth_token, const std::string& backend,
                                         int network_error_retry_count, bool use_system_ssl_ca, int max_chunk_results,
                                         bool is_jwt_needed, std::shared_ptr<service::ServiceWatch> watch = nullptr,
                                         const StopToken& stop = {});

// Below this many days left, sync, ping and the desktop warn that the
// sign-in is about to end.
inline constexpr int SIGN_IN_WARNING_DAYS = 30;

// Whole days until the token expires; 0 once it has.
int sign_in_days_left(const service::EvernoteToken& token,
                      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// "The sign-in has N days left.", a WARNING with what to do below
// SIGN_IN_WARNING_DAYS.
void log_sign_in_days_left(const service::EvernoteToken& token);

// A client without token, for the connection test; makes no call.
service::EvernoteClient get_ping_client(const ConnectionOptions& connection);

struct SignedIn {
    std::string token;
    sync::EvernoteClientSync client;
};

// The given token, or else a new one from signing in, once the service has
// accepted it.
SignedIn sign_in_and_verify(const SignInOptions& sign_in, const ConnectionOptions& connection,
                            const StopToken& stop = {});

}  // namespace larkbox::app
