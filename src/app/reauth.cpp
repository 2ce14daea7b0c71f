#include <fmt/format.h>

#include "app/operations.h"
#include "app/sign_in.h"
#include "app/open_database.h"
#include "common/errors.h"
#include "common/log.h"
#include "storage/config_storage.h"

namespace larkbox::app {

namespace {
const Logger log = get_logger("cli_app");
}

void reauth(const ReauthArgs& args) {
    const storage::SqliteStorage storage = get_storage(args.database);
    raise_on_old_database_version(storage);
    const std::string backend = storage.config().get_config_value("backend");

    std::string token = args.auth_token.value_or("");
    if (token.empty())
        token = get_auth_token(args.auth_user, args.auth_password, args.auth_oauth_port, args.auth_oauth_host,
                               backend, args.network_retry_count, args.use_system_ssl_ca, args.custom_api_data);

    EvernoteClientSync client =
        get_sync_client(token, backend, args.network_retry_count, args.use_system_ssl_ca, 1, false);

    const std::string local_user = storage.config().get_config_value("user");
    const std::string& remote_user = client.user();
    if (local_user != remote_user)
        throw ProgramTerminatedError(fmt::format(
            "Current user of this database is {}, not {}! Each user must use a different database file.",
            local_user, remote_user));

    storage.config().set_config_value("auth_token", token);
    log.info("Successfully refreshed auth token for {}!", local_user);
}

}  // namespace larkbox::app
