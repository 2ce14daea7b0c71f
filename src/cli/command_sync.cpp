/*
 * Registers the sync command and maps its options onto app::SyncArgs for ops.sync. The fields of
 * SyncValues start at the configured defaults, are overwritten by parsing, and are read when the
 * action runs. An outcome that is not complete is no error here: the action records it in the
 * tree's exit status, which run() returns if nothing else failed.
 */
#include <memory>

#include "app/config_defaults.h"
#include "app/exit_status.h"
#include "cli/commands.h"
#include "cli/range_check.h"
#include "common/interrupt.h"

namespace larkbox::cli {

namespace defaults = app::config_defaults;

namespace {

// The initializers do two jobs: they are the values used when an option is absent, and
// capture_default_str copies them into the help text.
struct SyncValues {
    int max_chunk_results = defaults::SYNC_CHUNK_MAX_RESULTS;
    int max_download_workers = defaults::SYNC_MAX_DOWNLOAD_WORKERS;
    int download_cache_memory_limit = defaults::SYNC_DOWNLOAD_CACHE_MEMORY_LIMIT;
    ConnectionValues connection;
    bool include_tasks = false;
    std::string token;
    int give_up_after = defaults::SYNC_GIVE_UP_AFTER;
    bool wait_on_rate_limit = false;
    int max_rate_limit_wait = defaults::SYNC_MAX_RATE_LIMIT_WAIT;
};

}  // namespace

void add_sync(CLI::App& root, const CommandSetup& setup) {
    CLI::App* cmd = root.add_subcommand("sync", "Sync local database with Evernote, downloading all notes.");
    auto v = std::make_shared<SyncValues>();
    add_database_option(*cmd, setup.database);
    // capture_default_str reads the variable at the moment it is called, so the defaults have to
    // be in *v before the options are registered. The range check applies to values that are
    // given, not to the default.
    cmd->add_option("--max-chunk-results", v->max_chunk_results, "Max entries per sync chunk. (Advanced option)")
        ->check(range_check(app::MAX_CHUNK_RESULTS_RANGE))
        ->capture_default_str();
    cmd->add_option("--max-download-workers", v->max_download_workers,
                    "Max number of parallel downloads. Don't set too high to avoid rate limits. "
                    "(Advanced option)")
        ->check(range_check(app::MAX_DOWNLOAD_WORKERS_RANGE))
        ->capture_default_str();
    cmd->add_option("--download-cache-memory-limit", v->download_cache_memory_limit,
                    "Cache size in MB for notes stored in memory before writing to disk. (Advanced option)")
        ->check(range_check(app::DOWNLOAD_CACHE_MEMORY_LIMIT_RANGE))
        ->capture_default_str();
    v->connection.add_network_retry_count_option(*cmd).add_use_system_ssl_ca_option(*cmd);
    cmd->add_flag("--include-tasks", v->include_tasks, "Download tasks and reminders on sync.");
    add_one_off_token_option(*cmd, v->token);
    // The command line wins over the environment variable, which wins over the default. With
    // LARKBOX_GIVE_UP_AFTER set to 60 and `--give-up-after 90` typed, the run uses 90.
    cmd->add_option("--give-up-after", v->give_up_after,
                    "Seconds without any answer from the service (refused, silent or lost connections) before the "
                    "run ends, keeping what it stored.")
        ->check(range_check(app::GIVE_UP_AFTER_RANGE))
        ->envname("LARKBOX_GIVE_UP_AFTER")
        ->capture_default_str();
    cmd->add_flag("--wait-on-rate-limit", v->wait_on_rate_limit,
                  "When the service's rate limit is reached, wait the time it asks for and go on.")
        ->envname("LARKBOX_WAIT_ON_RATE_LIMIT");
    // Accepted without --wait-on-rate-limit too; the limit and the flag are passed on as two
    // separate values.
    cmd->add_option("--max-rate-limit-wait", v->max_rate_limit_wait,
                    "With --wait-on-rate-limit: the most seconds one run waits on rate limits in all; a longer "
                    "wait ends the run as without the flag.")
        ->check(range_check(app::MAX_RATE_LIMIT_WAIT_RANGE))
        ->capture_default_str();
    cmd->footer(app::exit_status_text());
    // setup itself is gone by the time this runs, so the captures bind to the strings, operations
    // and status it refers to. exit_status has to be a reference, or the assignment below would
    // not reach run().
    setup.actions[cmd] = [cmd, v, &database = setup.database, &ops = setup.ops, &exit_status = setup.exit_status] {
        // Ctrl-C and SIGTERM stop the download in order instead of killing
        // it midway: what was stored stays, the rest stays queued.
        const InterruptSignalScope interrupt_signals;
        // Designated initializers must follow the order in which SyncArgs declares its members, so
        // a new field goes in at its declared place.
        const sync::SyncOutcome outcome = ops.sync({.database = database,
                                                    .max_chunk_results = v->max_chunk_results,
                                                    .max_download_workers = v->max_download_workers,
                                                    .download_cache_memory_limit = v->download_cache_memory_limit,
                                                    .connection = v->connection.connection,
                                                    .give_up_after = v->give_up_after,
                                                    .wait_on_rate_limit = v->wait_on_rate_limit,
                                                    .max_rate_limit_wait = v->max_rate_limit_wait,
                                                    .include_tasks = v->include_tasks,
                                                    .token = given(*cmd, "--token", v->token),
                                                    // The process-wide request of the signals above.
                                                    .stop = {}});
        // The action still returns normally, so handle_errors sees a success and run() falls
        // through to this status. Had ops.sync thrown, this line would be skipped and the error's
        // own status would count.
        if (!outcome.complete()) exit_status = app::EXIT_NOTES_WAITING;
    };
}

}  // namespace larkbox::cli
