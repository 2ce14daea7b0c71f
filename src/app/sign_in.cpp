#include "app/sign_in.h"

#include "app/sign_in_oauth.h"
#include "app/sign_in_password.h"
#include "common/errors.h"
#include "common/log.h"
#include "service/ca_bundle.h"
#include "service/evernote_auth_error.h"

namespace larkbox::app {

namespace {
const Logger log = get_logger("cli_app_auth");
}

std::string get_auth_token(const std::optional<std::string>& auth_user,
                           const std::optional<std::string>& auth_password, int auth_oauth_port,
                           const std::string& auth_oauth_host, const std::string& backend, int network_retry_count,
                           bool use_system_ssl_ca, const std::optional<std::string>& custom_api_data) {
    log.info("Logging in to Evernote...");
    const std::optional<std::string> cafile = get_cafile_path(use_system_ssl_ca);
    if (backend.rfind("china", 0) == 0) {
        log.info("Using password authentication...");
        return evernote_login_password(auth_user, auth_password, backend, network_retry_count, cafile,
                                       custom_api_data);
    }
    log.info("Using OAuth authentication...");
    return evernote_login_oauth(backend, auth_oauth_port, auth_oauth_host, custom_api_data);
}

EvernoteClientSync get_sync_client(const std::string& auth_token, const std::string& backend,
                                   int network_error_retry_count, bool use_system_ssl_ca, int max_chunk_results,
                                   bool is_jwt_needed) {
    log.info("Authorizing auth token, {} backend...", backend);
    EvernoteClientSync client(backend, auth_token, network_error_retry_count, get_cafile_path(use_system_ssl_ca),
                              max_chunk_results);
    try {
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

EvernoteClient get_ping_client(const std::string& backend, int network_error_retry_count, bool use_system_ssl_ca) {
    return EvernoteClient(backend, std::nullopt, network_error_retry_count, get_cafile_path(use_system_ssl_ca));
}

}  // namespace larkbox::app
