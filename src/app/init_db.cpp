#include "app/operations.h"
#include "app/sign_in.h"
#include "app/open_database.h"
#include "common/config.h"
#include "common/log.h"
#include "storage/config_storage.h"

namespace larkbox::app {

namespace {
const Logger log = get_logger("cli_app");
}

void init_db(const InitDbArgs& args) {
    // Nothing is asked of the user or the service for a database that exists.
    if (!args.force) raise_on_existing_database(args.database);

    std::string token = args.auth_token.value_or("");
    if (token.empty())
        token = get_auth_token(args.auth_user, args.auth_password, args.auth_oauth_port, args.auth_oauth_host,
                               args.backend, args.network_retry_count, args.use_system_ssl_ca, args.custom_api_data);

    EvernoteClientSync client =
        get_sync_client(token, args.backend, args.network_retry_count, args.use_system_ssl_ca, 1, false);

    // Only now, with the token accepted, may an old file be replaced.
    const storage::SqliteStorage storage = initialize_storage(args.database, args.force);
    const std::string user = client.user();
    const storage::ConfigStorage config = storage.config();
    config.set_config_value("DB_VERSION", std::to_string(CURRENT_DB_VERSION));
    config.set_config_value("USN", "0");
    config.set_config_value("auth_token", token);
    config.set_config_value("user", user);
    config.set_config_value("backend", args.backend);
    config.set_config_value("last_connection_tasks", "0");
    log.info("Successfully initialized database for {}!", user);
}

}  // namespace larkbox::app
