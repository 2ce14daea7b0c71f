/*
 * Turns sign-in options into a token and a client that the service has accepted.
 * sign_in_and_verify takes the given token or gets a new one through get_auth_token, then passes
 * it to get_sync_client, which has the service verify it. A caller that already holds a token,
 * such as a sync, can call get_sync_client directly. Refused tokens end as ProgramTerminatedError.
 */
#include "app/sign_in.h"

#include "app/sign_in_oauth.h"
#include "app/sign_in_password.h"
#include "common/errors.h"
#include "common/log.h"
#include "service/ca_bundle.h"
#include "service/evernote_auth_error.h"
#include "service/service_settings.h"

namespace larkbox::app {

namespace {
const Logger log = get_logger("cli_app_auth");
}

std::string get_auth_token(const SignInOptions& sign_in, const ConnectionOptions& connection) {
    log.info("Logging in to Evernote...");
    const std::optional<std::string> cafile = get_cafile_path(connection.use_system_ssl_ca);
    // The retry count and CA file go to the password path only; the OAuth call takes neither.
    if (is_china_backend(connection.backend)) {
        log.info("Using password authentication...");
        return evernote_login_password(sign_in.auth_user, sign_in.auth_password, connection.backend,
                                       connection.network_retry_count, cafile, sign_in.custom_api_data);
    }
    log.info("Using OAuth authentication...");
    return evernote_login_oauth(connection.backend, sign_in.auth_oauth_port, sign_in.auth_oauth_host,
                                sign_in.custom_api_data);
}

EvernoteClientSync get_sync_client(const std::string& auth_token, const std::string& backend,
                                   int network_error_retry_count, bool use_system_ssl_ca, int max_chunk_results,
                                   bool is_jwt_needed) {
    log.info("Authorizing auth token, {} backend...", backend);
    EvernoteClientSync client(backend, auth_token, network_error_retry_count, get_cafile_path(use_system_ssl_ca),
                              max_chunk_results);
    try {
        // The token is verified before a JWT is asked for, so a refused one stops here.
        client.verify_token();
        if (is_jwt_needed) {
            log.info("Retrieving JWT token...");
            client.refresh_jwt_token();
        }
    } catch (const EvernoteAuthError& e) {
        throw ProgramTerminatedError(e.what());
    }
    log.info("Successfully authenticated as {}!", client.user());
    log.info("Current login expires at {}.", client.token()->expiration_human());
    return client;
}

EvernoteClient get_ping_client(const ConnectionOptions& connection) {
    return EvernoteClient(connection.backend, std::nullopt, connection.network_retry_count,
                          get_cafile_path(connection.use_system_ssl_ca));
}

SignedIn sign_in_and_verify(const SignInOptions& sign_in, const ConnectionOptions& connection) {
    std::string token = sign_in.auth_token.value_or("");
    // An empty token counts as none and leads to a new sign-in.
    if (token.empty()) token = get_auth_token(sign_in, connection);
    // For checking the token, one result per chunk and no JWT are enough.
    EvernoteClientSync client = get_sync_client(token, connection.backend, connection.network_retry_count,
                                                connection.use_system_ssl_ca, 1, false);
    // The token is moved only now, after the client was built from it.
    return {std::move(token), std::move(client)};
}

}  // namespace larkbox::app
