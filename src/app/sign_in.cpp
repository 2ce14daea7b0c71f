/*
 * Gets an auth token and turns it into a client that the service has accepted. get_auth_token
 * chooses the password or the OAuth sign-in by backend, get_sync_client builds the client and
 * verifies its token, and sign_in_and_verify runs the two in turn, skipping the first when a token
 * is given. Authentication errors raised during verification become ProgramTerminatedError, with a
 * separate exit status for a sign-in that has expired.
 */
#include "app/sign_in.h"

#include "app/sign_in_oauth.h"
#include "app/sign_in_password.h"

#include <fmt/format.h>

#include "app/exit_status.h"
#include "common/errors.h"
#include "common/log.h"
#include "service/ca_bundle.h"
#include "service/evernote_auth_error.h"
#include "service/service_settings.h"

namespace larkbox::app {

namespace {

const Logger log = get_logger("cli_app_auth");

// Returns the error for the caller to throw. The local expiry check and the service's own refusal
// both use it, so the user sees the same text and exit status either way.
ProgramTerminatedError sign_in_expired() {
    return ProgramTerminatedError(fmt::format("{} {}", service::SIGN_IN_EXPIRED_TEXT, service::REAUTH_ADVICE),
                                  EXIT_SIGN_IN_EXPIRED);
}

}  // namespace

int sign_in_days_left(const service::EvernoteToken& token, std::chrono::system_clock::time_point now) {
    const auto left = token.expiration - now;
    // Without this an expired token would give a negative number, since floor rounds down: one
    // hour past the end would be -1.
    if (left <= std::chrono::milliseconds(0)) return 0;
    // Part days are dropped: 36 hours left give 1 and 23 hours give 0, so 0 can also mean that the
    // token is still valid today.
    return static_cast<int>(std::chrono::floor<std::chrono::days>(left).count());
}

void log_sign_in_days_left(const service::EvernoteToken& token) {
    const int days = sign_in_days_left(token);
    // The bound itself does not warn: 30 days left are logged as info, 29 as a warning.
    if (days < SIGN_IN_WARNING_DAYS)
        log.warning("The sign-in ends in {} day(s); run larkbox reauth before then.", days);
    else
        log.info("The sign-in has {} days left.", days);
}

std::string get_auth_token(const SignInOptions& sign_in, const ConnectionOptions& connection, const StopToken& stop) {
    log.info("Logging in to {}...", service::is_china_backend(connection.backend) ? "Yinxiang" : "Evernote");
    const std::optional<std::string> cafile = service::get_cafile_path(connection.use_system_ssl_ca);
    // Only the password sign-in takes the retry count and the CA file; the OAuth call below
    // receives neither.
    if (service::is_china_backend(connection.backend)) {
        log.info("Using password authentication...");
        return evernote_login_password(sign_in.auth_user, sign_in.auth_password, connection.backend,
                                       connection.network_retry_count, cafile, sign_in.custom_api_data, stop);
    }
    log.info("Using OAuth authentication...");
    return evernote_login_oauth(connection.backend, sign_in.auth_oauth_port, sign_in.auth_oauth_host,
                                sign_in.custom_api_data, stop);
}

sync::EvernoteClientSync get_sync_client(const std::string& auth_token, const std::string& backend,
                                         int network_error_retry_count, bool use_system_ssl_ca, int max_chunk_results,
                                         bool is_jwt_needed, std::shared_ptr<service::ServiceWatch> watch,
                                         const StopToken& stop) {
    log.info("Authorizing auth token, {} backend...", backend);
    sync::EvernoteClientSync client(backend, auth_token, network_error_retry_count,
                                    service::get_cafile_path(use_system_ssl_ca), max_chunk_results);
    // The watch and the stop check must be in place before verify_token, which is the first call
    // to the service.
    client.set_service_watch(std::move(watch));
    client.set_stop_check(stop_check_of(stop));
    // An ended sign-in needs no call to the service to be told.
    if (client.token()->expiration <= std::chrono::system_clock::now()) throw sign_in_expired();
    try {
        client.verify_token();
        // The JWT is fetched inside the same try block, so a refusal here is reported like a
        // refused token.
        if (is_jwt_needed) {
            log.info("Retrieving JWT token...");
            client.refresh_jwt_token();
        }
    } catch (const service::SignInExpiredError&) {
        // Handled apart from other authentication errors to keep the exit status for an expired
        // sign-in.
        throw sign_in_expired();
    } catch (const service::EvernoteAuthError& e) {
        throw ProgramTerminatedError(e.what());
    }
    log.info("Successfully authenticated as {}!", client.user());
    log.info("Current login expires at {}.", client.token()->expiration_human());
    log_sign_in_days_left(*client.token());
    return client;
}

service::EvernoteClient get_ping_client(const ConnectionOptions& connection) {
    return service::EvernoteClient(connection.backend, std::nullopt, connection.network_retry_count,
                                   service::get_cafile_path(connection.use_system_ssl_ca));
}

SignedIn sign_in_and_verify(const SignInOptions& sign_in, const ConnectionOptions& connection,
                            const StopToken& stop) {
    std::string token = sign_in.auth_token.value_or("");
    // An empty token counts as none given and leads to a new sign-in.
    if (token.empty()) token = get_auth_token(sign_in, connection, stop);
    // The literals ask for chunks of one result, no JWT and no service watch.
    sync::EvernoteClientSync client = get_sync_client(token, connection.backend, connection.network_retry_count,
                                                      connection.use_system_ssl_ca, 1, false, nullptr, stop);
    // The token may be moved only now, because get_sync_client needed it above.
    return {std::move(token), std::move(client)};
}

}  // namespace larkbox::app
