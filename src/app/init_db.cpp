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

    SignedIn signed_in = sign_in_and_verify(args.sign_in, args.connection);

    // Only now, with the token accepted, may an old file be replaced.
    const storage::SqliteStorage storage = initialize_storage(args.database, args.force);
    const std::string user = signed_in.client.user();
    const storage::ConfigStorage config = storage.config();
    config.set_config_value(storage::CONFIG_DB_VERSION, std::to_string(CURRENT_DB_VERSION));
    config.set_config_value(storage::CONFIG_USN, "0");
    config.set_config_value(storage::CONFIG_AUTH_TOKEN, signed_in.token);
    config.set_config_value(storage::CONFIG_USER, user);
    config.set_config_value(storage::CONFIG_BACKEND, args.connection.backend);
    config.set_config_value(storage::CONFIG_LAST_CONNECTION_TASKS, "0");
    log.info("Successfully initialized database for {}!", user);
}

}  // namespace larkbox::app
