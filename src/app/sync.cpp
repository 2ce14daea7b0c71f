/*
 * Runs one synchronization of a local database with the service. After opening, locking and
 * checking the database it takes the backend and, unless a one-off token is given, the token from
 * the stored configuration. It then builds an authorized client and lets NoteSynchronizer do the
 * work. The outcome sets the last log line and goes back to the caller, while a wrong user or an
 * unreachable service ends the run with ProgramTerminatedError.
 */
#include <fmt/format.h>

#include "app/database_lock.h"
#include "app/open_database.h"
#include "app/operations.h"
#include "app/sign_in.h"
#include "common/errors.h"
#include "common/log.h"
#include "service/retry.h"
#include "storage/config_storage.h"
#include "storage/note_storage.h"
#include "sync/note_synchronizer.h"

namespace larkbox::app {

namespace {

const Logger log = get_logger("cli_app");

// One sentence for a run that ended because the service stopped answering:
// what happened, what was kept and what to do.
std::string unreachable_text(const service::ServiceUnreachableError& e, const storage::SqliteStorage& storage) {
    // The queue is read after the failure, so the number is what still waits now, not what waited
    // at the start.
    const std::size_t waiting = storage.notes().get_notes_for_sync().size();
    // The noun and the verb follow the count: 1 gives "1 note stays queued", 3 gives "3 notes stay
    // queued", and 0 takes the plural too.
    return fmt::format(
        "The service could not be reached for {} s ({}); everything stored so far is kept and {} note{} stay{} "
        "queued. Check the network connection (larkbox -v manage ping) and run the sync again.",
        e.limit.count(), e.reason, waiting, waiting == 1 ? "" : "s", waiting == 1 ? "s" : "");
}

}  // namespace

sync::SyncOutcome sync(const SyncArgs& args) {
    const storage::SqliteStorage storage = get_storage(args.database);
    // Declared outside the try block, so the lock object still exists in the handlers below, where
    // unreachable_text counts the queue.
    const DatabaseLock lock(args.database, args.stop);
    const ConnectionOptions& connection = args.connection;
    // The token itself never reaches a log line: only whether one was given.
    log.info("Sync config: database={}, max_chunk_results={}, max_download_workers={}, download_cache_memory_limit={}, "
             "network_retry_count={}, use_system_ssl_ca={}, include_tasks={}, token_override={}, give_up_after={}, "
             "wait_on_rate_limit={}, max_rate_limit_wait={}",
             args.database.string(), args.max_chunk_results, args.max_download_workers,
             args.download_cache_memory_limit, connection.network_retry_count, flag_text(connection.use_system_ssl_ca),
             flag_text(args.include_tasks), flag_text(args.token.has_value()), args.give_up_after,
             flag_text(args.wait_on_rate_limit), args.max_rate_limit_wait);
    // The settings are logged before this check, so the log shows them even when the database is
    // refused.
    raise_on_old_database_version(storage);

    // The backend is the one stored in the database, also when a one-off token is used, so such a
    // token has to belong to that backend.
    const std::string backend = storage.config().get_config_value(storage::CONFIG_BACKEND);
    // A one-off token serves this run only and is never stored.
    const std::string token = args.token && !args.token->empty()
                                  ? *args.token
                                  : storage.config().get_config_value(storage::CONFIG_AUTH_TOKEN);
    // Shared ownership lets the client hold the watch too. The limits arrive as plain numbers of
    // seconds.
    auto watch = std::make_shared<service::ServiceWatch>(
        service::ServiceWatch::Limits{.give_up_after = std::chrono::seconds(args.give_up_after),
                                      .wait_on_rate_limit = args.wait_on_rate_limit,
                                      .max_rate_limit_wait = std::chrono::seconds(args.max_rate_limit_wait)});
    // Declared before the try block because the closing log lines and the return need it.
    sync::SyncOutcome outcome;
    try {
        // include_tasks is passed as is_jwt_needed here and again to the synchronizer, so the JWT
        // is fetched only for runs that include tasks. The client comes first because the
        // synchronizer is built on it and must be destroyed before it.
        sync::EvernoteClientSync client =
            get_sync_client(token, backend, connection.network_retry_count, connection.use_system_ssl_ca,
                            args.max_chunk_results, args.include_tasks, watch, args.stop);
        sync::NoteSynchronizer synchronizer(client, storage, args.max_download_workers,
                                            args.download_cache_memory_limit, args.include_tasks, args.stop);
        outcome = synchronizer.sync();
    } catch (const sync::WrongAuthUserError& e) {
        // Stops a second account from being mixed into this database; the message names both
        // users.
        throw ProgramTerminatedError(
            fmt::format("Current user of this database is {}, not {}! Each user must use a different database file.",
                        e.local_user, e.remote_user));
    } catch (const service::ServiceUnreachableError& e) {
        throw ProgramTerminatedError(unreachable_text(e, storage));
    }
    // A run that left notes behind is not a complete backup, and its last
    // line says so.
    if (outcome.complete())
        log.info("Synchronization completed!");
    else
        log.warning("{}", sync::waiting_notes_text(outcome));
    // A run with notes left over returns normally, so the caller has to look at outcome.complete()
    // to tell it from a full one.
    return outcome;
}

}  // namespace larkbox::app
