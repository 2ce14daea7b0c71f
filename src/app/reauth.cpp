/*
 * Replaces the sign-in token stored in an existing backup. The new sign-in is made against the
 * backend recorded in the database, and its user must equal the stored one before the token is
 * written, so a failed sign-in or a different account leaves the old token in place.
 */
#include <fmt/format.h>

#include "app/database_lock.h"
#include "app/open_database.h"
#include "app/operations.h"
#include "app/sign_in.h"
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
    ConnectionOptions connection = args.connection;
    // Replaces whatever backend the caller passed; the other connection options, such as the retry
    // count, are kept.
    connection.backend = storage.config().get_config_value(storage::CONFIG_BACKEND);
    SignedIn signed_in = sign_in_and_verify(args.sign_in, connection, args.stop);

    const std::string local_user = storage.config().get_config_value(storage::CONFIG_USER);
    const std::string& remote_user = signed_in.client.user();
    if (local_user != remote_user)
        throw ProgramTerminatedError(
            fmt::format("Current user of this database is {}, not {}! Each user must use a different database file.",
                        local_user, remote_user));

    // Taken only for the write: sign-in may wait on the user for minutes.
    const DatabaseLock lock(args.database, args.stop);
    storage.config().set_config_value(storage::CONFIG_AUTH_TOKEN, signed_in.token);
    log.info("Successfully refreshed auth token for {}!", local_user);
}

}  // namespace larkbox::app
