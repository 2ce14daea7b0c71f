#include "app/database_lock.h"
#include "app/open_database.h"
#include "app/operations.h"
#include "app/sign_in.h"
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

    SignedIn signed_in = sign_in_and_verify(args.sign_in, args.connection, args.stop);

    // Only now, with the token accepted and the user known, may an old file
    // be replaced, and then only by a complete new one.
    const std::string user = signed_in.client.user();
    const std::pair<std::string_view, std::string> settings[] = {
        {storage::CONFIG_DB_VERSION, std::to_string(CURRENT_DB_VERSION)},
        {storage::CONFIG_USN, "0"},
        {storage::CONFIG_AUTH_TOKEN, signed_in.token},
        {storage::CONFIG_USER, user},
        {storage::CONFIG_BACKEND, args.connection.backend},
        {storage::CONFIG_LAST_CONNECTION_TASKS, "0"}};
    storage::DatabaseSettings values;
    for (const auto& [name, value] : settings) values.emplace_back(name, value);
    const DatabaseLock lock(args.database, args.stop);
    initialize_storage(args.database, args.force, values);
    log.info("Successfully initialized database for {}!", user);
}

}  // namespace larkbox::app
