#include <fmt/format.h>

#include "app/database_lock.h"
#include "app/open_database.h"
#include "app/operations.h"
#include "app/sign_in.h"
#include "common/errors.h"
#include "common/log.h"
#include "storage/config_storage.h"
#include "sync/note_synchronizer.h"

namespace larkbox::app {

namespace {

const Logger log = get_logger("cli_app");

}  // namespace

sync::SyncOutcome sync(const SyncArgs& args) {
    const storage::SqliteStorage storage = get_storage(args.database);
    const DatabaseLock lock(args.database);
    const ConnectionOptions& connection = args.connection;
    // The token itself never reaches a log line: only whether one was given.
    log.info(
        "Sync config: database={}, max_chunk_results={}, max_download_workers={}, download_cache_memory_limit={}, "
        "network_retry_count={}, use_system_ssl_ca={}, include_tasks={}, token_override={}",
        args.database.string(), args.max_chunk_results, args.max_download_workers, args.download_cache_memory_limit,
        connection.network_retry_count, flag_text(connection.use_system_ssl_ca), flag_text(args.include_tasks),
        flag_text(args.token.has_value()));
    raise_on_old_database_version(storage);

    const std::string backend = storage.config().get_config_value(storage::CONFIG_BACKEND);
    // A one-off token serves this run only and is never stored.
    const std::string token = args.token && !args.token->empty()
                                  ? *args.token
                                  : storage.config().get_config_value(storage::CONFIG_AUTH_TOKEN);
    sync::EvernoteClientSync client = get_sync_client(token, backend, connection.network_retry_count,
                                                connection.use_system_ssl_ca, args.max_chunk_results,
                                                args.include_tasks);

    sync::NoteSynchronizer synchronizer(client, storage, args.max_download_workers, args.download_cache_memory_limit,
                                  args.include_tasks);
    sync::SyncOutcome outcome;
    try {
        outcome = synchronizer.sync();
    } catch (const sync::WrongAuthUserError& e) {
        throw ProgramTerminatedError(fmt::format(
            "Current user of this database is {}, not {}! Each user must use a different database file.",
            e.local_user, e.remote_user));
    }
    // A run that left notes behind is not a complete backup, and its last
    // line says so.
    if (outcome.complete())
        log.info("Synchronization completed!");
    else
        log.warning("{}", sync::waiting_notes_text(outcome));
    return outcome;
}

}  // namespace larkbox::app
