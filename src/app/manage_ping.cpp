#include <fmt/format.h>

#include "app/operations.h"
#include "app/sign_in.h"
#include "common/errors.h"
#include "common/log.h"
#include "service/ssl_debug_info.h"

namespace larkbox::app {

namespace {

const Logger log = get_logger("cli_app");

}  // namespace

void manage_ping(const ConnectionOptions& connection) {
    const EvernoteClient client = get_ping_client(connection);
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
                log_ssl_debug_info(fmt::format("{}:{}", backend_host, transport.port()), connection.use_system_ssl_ca);
            } catch (const std::exception& report_error) {
                log.debug("The TLS report could not be made: {}", report_error.what());
            }
        }
        throw ProgramTerminatedError(
            fmt::format("SSL certificate verification failed for host '{}': {}", backend_host, e.what()));
    }
    log.info("Connection OK!");
    log.debug("Backend: {}", connection.backend);
    log.debug("UserStore endpoint URL: {}", backend_url);
    log.debug("Version check status: {}", flag_text(check_response));
}

}  // namespace larkbox::app
