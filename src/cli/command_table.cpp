#include "cli/command_table.h"

#include <functional>
#include <map>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/cli_app.h"
#include "app/config_defaults.h"
#include "cli/handle_errors.h"
#include "cli/path_types.h"
#include "common/config.h"
#include "common/interrupt.h"
#include "common/log.h"
#include "common/output.h"
#include "common/run_options.h"

namespace larkbox::cli {

namespace defaults = config_defaults;

namespace {

const char* const kRootHelp =
    "Larkbox & export\n\n"
    "On the first run, to export notes:\n"
    "larkbox init-db\n"
    "larkbox sync\n"
    "larkbox export output_dir/";

// Values of every option of every command; each command reads its own.
struct Values {
    bool quiet = false;
    bool verbose = false;
    std::string log;

    std::string database = defaults::DATABASE_NAME;
    std::string user;
    std::string password;
    int oauth_port = defaults::OAUTH_LOCAL_PORT;
    std::string oauth_host = defaults::OAUTH_HOST;
    std::string token;
    int network_retry_count = defaults::NETWORK_ERROR_RETRY_COUNT;
    std::string backend = defaults::BACKEND;
    bool use_system_ssl_ca = false;
    std::string api_data;
    bool force = false;

    int max_chunk_results = defaults::SYNC_CHUNK_MAX_RESULTS;
    int max_download_workers = defaults::SYNC_MAX_DOWNLOAD_WORKERS;
    int download_cache_memory_limit = defaults::SYNC_DOWNLOAD_CACHE_MEMORY_LIMIT;
    bool include_tasks = false;

    app::ExportArgs export_args;
    std::string output_path;

    bool mark_corrupted = false;
    std::string list_notebook;
    bool is_list_all = false;
};

std::optional<std::string> given(const CLI::App& command, const std::string& option,
                                 const std::string& value) {
    if (command.count(option) == 0) return std::nullopt;
    return value;
}

// Options shared by several commands, added in the help order each command needs.
class SharedOptions {
public:
    SharedOptions(CLI::App& command, Values& v) : command_(command), v_(v) {}

    SharedOptions& database() {
        command_.add_option("-d,--database", v_.database, "Database file where notes are stored.")
            ->transform(file_only())
            ->capture_default_str();
        return *this;
    }

    // --user, --password, --oauth-port, --oauth-host, --token: always together, in this order.
    SharedOptions& sign_in() {
        command_.add_option("-u,--user", v_.user, "Account email or username (works only for Yinxiang).");
        command_.add_option("-p,--password", v_.password, "Account password (works only for Yinxiang).");
        command_.add_option("--oauth-port", v_.oauth_port,
                            "OAuth local server port. (Advanced option, ignored for Yinxiang.)")
            ->capture_default_str();
        command_.add_option("--oauth-host", v_.oauth_host,
                            "OAuth local server host. (Advanced option, ignored for Yinxiang.)")
            ->capture_default_str();
        command_.add_option("-t,--token", v_.token,
                            "Manually provide authentication token to use with Evernote API. "
                            "(Advanced option, ignores '--user' and '--password' when used.)");
        return *this;
    }

    SharedOptions& one_off_token() {
        command_.add_option("-t,--token", v_.token,
                            "Manually provide authentication token to use with Evernote API. "
                            "(Used only for this run, ignores existing one in the database.)");
        return *this;
    }

    SharedOptions& network_retry_count() {
        command_.add_option("--network-retry-count", v_.network_retry_count,
                            "Network error retry count. (Advanced option)")
            ->check(CLI::PositiveNumber)
            ->capture_default_str();
        return *this;
    }

    SharedOptions& backend() {
        command_.add_option("--backend", v_.backend,
                            "API backend to connect to. If you are using Yinxiang, select 'china'.")
            ->check(CLI::IsMember({"evernote", "china", "china:sandbox"}))
            ->capture_default_str();
        return *this;
    }

    SharedOptions& use_system_ssl_ca() {
        command_.add_flag("--use-system-ssl-ca", v_.use_system_ssl_ca,
                          "Use system provided Certificate Authority (CA) for SSL. (Advanced option)");
        return *this;
    }

    SharedOptions& api_data() {
        command_.add_option("--api-data", v_.api_data,
                            "Custom API data, use 'key:secret' format. (Advanced option)");
        return *this;
    }

private:
    CLI::App& command_;
    Values& v_;
};

using Actions = std::map<const CLI::App*, std::function<void()>>;

// Everything a command needs to register itself.
struct Table {
    Values& v;
    Actions& actions;
    const Operations& ops;
};

void add_init_db(CLI::App& root, const Table& t) {
    Values& v = t.v;
    Actions& actions = t.actions;
    const Operations& ops = t.ops;
    CLI::App* cmd = root.add_subcommand("init-db", "Initialize storage & log in to Evernote.");
    SharedOptions shared(*cmd, v);
    shared.database().sign_in();
    cmd->add_flag("--force", v.force, "Overwrite existing database file.");
    shared.backend().network_retry_count().use_system_ssl_ca().api_data();
    actions[cmd] = [cmd, &v, &ops] {
        ops.init_db({.database = v.database,
                      .auth_user = given(*cmd, "--user", v.user),
                      .auth_password = given(*cmd, "--password", v.password),
                      .auth_oauth_port = v.oauth_port,
                      .auth_oauth_host = v.oauth_host,
                      .auth_token = given(*cmd, "--token", v.token),
                      .force = v.force,
                      .backend = v.backend,
                      .network_retry_count = v.network_retry_count,
                      .use_system_ssl_ca = v.use_system_ssl_ca,
                      .custom_api_data = given(*cmd, "--api-data", v.api_data)});
    };
}

void add_sync(CLI::App& root, const Table& t) {
    Values& v = t.v;
    Actions& actions = t.actions;
    const Operations& ops = t.ops;
    CLI::App* cmd = root.add_subcommand("sync", "Sync local database with Evernote, downloading all notes.");
    SharedOptions shared(*cmd, v);
    shared.database();
    cmd->add_option("--max-chunk-results", v.max_chunk_results, "Max entries per sync chunk. (Advanced option)")
        ->check(CLI::Range(1, defaults::SYNC_CHUNK_MAX_RESULTS_SERVER_LIMIT))
        ->capture_default_str();
    cmd->add_option("--max-download-workers", v.max_download_workers,
                    "Max number of parallel downloads. Don't set too high to avoid rate limits. "
                    "(Advanced option)")
        ->check(CLI::Range(1, defaults::SYNC_MAX_DOWNLOAD_WORKERS_SANE_LIMIT))
        ->capture_default_str();
    cmd->add_option("--download-cache-memory-limit", v.download_cache_memory_limit,
                    "Cache size in MB for notes stored in memory before writing to disk. (Advanced option)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    shared.network_retry_count().use_system_ssl_ca();
    cmd->add_flag("--include-tasks", v.include_tasks, "Download tasks and reminders on sync.");
    shared.one_off_token();
    actions[cmd] = [cmd, &v, &ops] {
        // Ctrl-C and SIGTERM stop the download in order instead of killing
        // it midway; what was stored stays and the rest stays queued.
        const InterruptSignalScope interrupt_signals;
        ops.sync({.database = v.database,
                   .max_chunk_results = v.max_chunk_results,
                   .max_download_workers = v.max_download_workers,
                   .download_cache_memory_limit = v.download_cache_memory_limit,
                   .network_retry_count = v.network_retry_count,
                   .use_system_ssl_ca = v.use_system_ssl_ca,
                   .include_tasks = v.include_tasks,
                   .token = given(*cmd, "--token", v.token)});
    };
}

void add_export(CLI::App& root, const Table& t) {
    Values& v = t.v;
    Actions& actions = t.actions;
    const Operations& ops = t.ops;
    CLI::App* cmd = root.add_subcommand("export", "Export all notes from local database into ENEX files.");
    SharedOptions(*cmd, v).database();
    app::ExportArgs& e = v.export_args;
    cmd->add_flag("--single-notes", e.single_notes, "Export single notes instead of notebooks.");
    cmd->add_flag("--include-trash", e.include_trash, "Include notes from trash into export.");
    cmd->add_flag("--no-export-date", e.no_export_date,
                  "Don't timestamp exported ENEX files. (e.g. to prevent backup chunking with zero changes)");
    cmd->add_flag("--add-guid", e.add_guid,
                  "Add GUID meta field to every exported note. "
                  "(GUID is a unique note identifier used internally by Evernote)");
    cmd->add_flag("--add-metadata", e.add_metadata,
                  "Add <note-custom-metadata> block to every exported note. (Advanced option)");
    cmd->add_flag("--overwrite", e.overwrite, "Overwrite existing ENEX files.");
    cmd->add_flag("--only-modified", e.only_modified,
                  "When overwriting, only rewrite files whose note content actually changed.");
    cmd->add_flag("--separate-attachments", e.separate_attachments,
                  "Also export note attachments as separate files under NotebooksAttachments/.");
    cmd->add_flag("--export-md", e.export_md, "Also export notes as Markdown under output_path_md/.");
    cmd->add_flag("--export-html", e.export_html, "Also export notes as HTML under output_path_html/.");
    cmd->add_option("-n,--notebook", e.notebooks,
                    "Export notes from specific notebook(s). (Can be used multiple times)")
        ->allow_extra_args(false);
    cmd->add_option("-t,--tag", e.tags, "Export notes with specific tag(s). (Can be used multiple times)")
        ->allow_extra_args(false);
    cmd->add_option("output_path", v.output_path, "Directory to export notes into.")
        ->required()
        ->transform(dir_only());
    actions[cmd] = [&v, &ops] {
        app::ExportArgs args = v.export_args;
        args.database = v.database;
        args.output_path = v.output_path;
        ops.export_notes(args);
    };
}

void add_reauth(CLI::App& root, const Table& t) {
    Values& v = t.v;
    Actions& actions = t.actions;
    const Operations& ops = t.ops;
    CLI::App* cmd = root.add_subcommand("reauth", "Refresh login to Evernote, run when token expires.");
    SharedOptions(*cmd, v).database().sign_in().network_retry_count().use_system_ssl_ca().api_data();
    actions[cmd] = [cmd, &v, &ops] {
        ops.reauth({.database = v.database,
                     .auth_user = given(*cmd, "--user", v.user),
                     .auth_password = given(*cmd, "--password", v.password),
                     .auth_oauth_port = v.oauth_port,
                     .auth_oauth_host = v.oauth_host,
                     .auth_token = given(*cmd, "--token", v.token),
                     .network_retry_count = v.network_retry_count,
                     .use_system_ssl_ca = v.use_system_ssl_ca,
                     .custom_api_data = given(*cmd, "--api-data", v.api_data)});
    };
}

void add_manage(CLI::App& root, const Table& t) {
    Values& v = t.v;
    Actions& actions = t.actions;
    const Operations& ops = t.ops;
    CLI::App* manage = root.add_subcommand("manage", "Managing your backup database and other functions");
    actions[manage] = [] {};

    // Registered alphabetically: the group lists its commands in that order.
    CLI::App* check = manage->add_subcommand("check", "Check database and notes integrity without exporting them");
    SharedOptions(*check, v).database();
    check->add_flag("--mark-corrupted", v.mark_corrupted,
                    "Mark corrupted notes for re-download. "
                    "(WARNING: This will delete bad note bodies from database)");
    actions[check] = [&v, &ops] { ops.manage_check(v.database, v.mark_corrupted); };

    CLI::App* list = manage->add_subcommand("list", "List database content");
    SharedOptions(*list, v).database();
    list->add_option("-n,--notebook", v.list_notebook, "List notes from specific notebook.");
    list->add_flag("--all", v.is_list_all, "List all notes, not just notebooks.");
    actions[list] = [list, &v, &ops] {
        ops.manage_list(v.database, given(*list, "--notebook", v.list_notebook), v.is_list_all);
    };

    CLI::App* ping = manage->add_subcommand("ping", "Test connection to Evernote API server");
    SharedOptions(*ping, v).backend().network_retry_count().use_system_ssl_ca();
    actions[ping] = [&v, &ops] { ops.manage_ping(v.backend, v.network_retry_count, v.use_system_ssl_ca); };
}

// The innermost chosen command, or null when none was given.
const CLI::App* chosen_command(const CLI::App& root) {
    const CLI::App* current = nullptr;
    const CLI::App* level = &root;
    while (true) {
        auto subs = level->get_subcommands();
        if (subs.empty()) return current;
        current = level = subs.front();
    }
}

// "Usage: larkbox sync [OPTIONS]", a hint and the reason, for the command being parsed.
std::string usage_error_text(const CLI::App& root, const CLI::ParseError& e) {
    std::string path = root.get_name();
    const CLI::App* level = &root;
    while (true) {
        auto subs = level->get_subcommands();
        if (subs.empty()) break;
        level = subs.front();
        path += " " + level->get_name();
    }
    std::string positionals;
    for (const CLI::Option* option : level->get_options())
        if (option->get_positional()) positionals += " " + option->get_name();
    return fmt::format("Usage: {} [OPTIONS]{}\nTry '{} --help' for help.\n\nError: {}\n", path,
                       level == &root ? " COMMAND [ARGS]..." : positionals, path, e.what());
}

}  // namespace

int run(int argc, char** argv, const Operations& operations) {
    CLI::App root(kRootHelp, PROGRAM_NAME);
    root.set_help_flag("--help", "Show this message and exit.");
    root.set_version_flag("--version", fmt::format("{}, version {}", PROGRAM_NAME, PROGRAM_VERSION),
                          "Show the version and exit.");
    root.require_subcommand(0, 1);
    root.fallthrough(false);

    Values v;
    CLI::Option_group* verbosity = root.add_option_group("Verbosity", "[mutually exclusive]");
    verbosity->add_flag("-q,--quiet", v.quiet, "Quiet mode, output only critical errors.");
    verbosity->add_flag("-v,--verbose", v.verbose, "Verbose mode, output debug information.");
    verbosity->require_option(0, 1);
    root.add_option("--log", v.log, "Log file path.")->check(log_path());

    Actions actions;
    const Table table{v, actions, operations};
    add_init_db(root, table);
    add_sync(root, table);
    add_export(root, table);
    add_reauth(root, table);
    add_manage(root, table);
    for (CLI::App* sub : root.get_subcommands([](CLI::App*) { return true; })) {
        sub->set_help_flag("--help", "Show this message and exit.");
        for (CLI::App* leaf : sub->get_subcommands([](CLI::App*) { return true; }))
            leaf->set_help_flag("--help", "Show this message and exit.");
    }

    try {
        root.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        write_output(StdStream::out, root.help());  // the chosen command's help
        return 0;
    } catch (const CLI::CallForVersion& e) {
        write_output(StdStream::out, std::string(e.what()) + "\n");
        return 0;
    } catch (const CLI::ParseError& e) {
        write_output(StdStream::err, usage_error_text(root, e));
        return 2;
    }

    const CLI::App* command = chosen_command(root);
    // The default database path gets the same checks as a given one.
    if (command && command->get_option_no_throw("--database") && command->count("--database") == 0) {
        const std::string problem = file_only()(v.database);
        if (!problem.empty()) {
            write_output(StdStream::err, usage_error_text(root, CLI::ValidationError("--database", problem)));
            return 2;
        }
    }
    v.database = resolve_path(v.database);
    if (!command || (command->get_name() == "manage")) {
        write_output(StdStream::out, command ? command->help() : root.help());
        return 0;
    }

    RunOptions options{.quiet = v.quiet, .verbose = v.verbose, .log = std::nullopt};
    if (root.count("--log") > 0) options.log = v.log;
    RunOptionsScope run_scope(options);
    const std::string level = v.quiet ? "CRITICAL" : v.verbose ? "DEBUG" : "INFO";
    init_logging(level, options.log ? &v.log : nullptr);

    return handle_errors(actions.at(command));
}

}  // namespace larkbox::cli
