/*
 * Tests the connection to the service and then reports on the sign-in stored in the backup.
 * manage_ping asks the service first and ends with ProgramTerminatedError on a TLS failure; only
 * after that call has returned does log_stored_sign_in read the database. A missing database file,
 * an unusable token or an absent one is logged and does not fail the ping.
 */
#include <fmt/format.h>

#include "app/open_database.h"
#include "app/operations.h"
#include "app/sign_in.h"
#include "common/errors.h"
#include "common/log.h"
#include "service/evernote_token.h"
#include "service/ssl_debug_info.h"
#include "storage/config_storage.h"
#include "storage/storage_errors.h"

namespace larkbox::app {

namespace {

const Logger log = get_logger("cli_app");

// The sign-in stored in the backup, read without asking the service.
void log_stored_sign_in(const std::filesystem::path& database) {
    std::error_code error;
    // The error_code overload does not throw for file system errors: a missing path, a folder or a
    // path whose status cannot be read all give false and end here.
    if (!std::filesystem::is_regular_file(database, error)) {
        log.debug("No backup database at {}; its sign-in is not shown.", database.string());
        return;
    }
    const storage::SqliteStorage storage = get_storage(database);
    try {
        const service::EvernoteToken token =
            service::EvernoteToken::from_string(storage.config().get_config_value(storage::CONFIG_AUTH_TOKEN));
        log.info("Current login expires at {}.", token.expiration_human());
        log_sign_in_days_left(token);
    } catch (const service::TokenFormatError& e) {
        log.warning("The stored sign-in token cannot be used ({}); run larkbox reauth.", e.what());
    } catch (const ConfigKeyError&) {
        log.warning("The backup database holds no sign-in; run larkbox reauth.");
    }
}

}  // namespace

void manage_ping(const ConnectionOptions& connection, const std::filesystem::path& database) {
    const service::EvernoteClient client = get_ping_client(connection);
    // Kept as a named local: transport and backend_host are references obtained through it and are
    // still used in the TLS handler.
    auto user_store = client.user_store();
    const std::string backend_url = user_store.http_client().url();
    const auto& transport = user_store.http_client().transport();
    const std::string& backend_host = transport.host();

    bool check_response = false;
    try {
        check_response = client.check_version();
    } catch (const TlsError& e) {
        if (LogRoot::instance().level() == LogLevel::debug) {
            // The report helps explain the failure; its own failure must not
            // take the failure's place.
            try {
                service::log_ssl_debug_info(fmt::format("{}:{}", backend_host, transport.port()),
                                            connection.use_system_ssl_ca);
            } catch (const std::exception& report_error) {
                log.debug("The TLS report could not be made: {}", report_error.what());
            }
        }
        // Thrown in place of the TlsError, whose sentence in known_error_sentence would send the
        // user back to this very command.
        throw ProgramTerminatedError(
            fmt::format("SSL certificate verification failed for host '{}': {}", backend_host, e.what()));
    }
    log.info("Connection OK!");
    log.debug("Backend: {}", connection.backend);
    log.debug("UserStore endpoint URL: {}", backend_url);
    log.debug("Version check status: {}", flag_text(check_response));
    log_stored_sign_in(database);
}

}  // namespace larkbox::app
