/*
 * Registers the manage group and its subcommands, each with an action that forwards to one of the
 * manage operations. All of them share one ManageValues, kept alive by the actions that capture
 * it, and one database string that belongs to the command tree. The actions read both after
 * parsing.
 */
#include <memory>

#include "cli/commands.h"
#include "common/interrupt.h"

namespace larkbox::cli {

namespace {

struct ManageValues {
    bool mark_corrupted = false;
    std::string list_notebook;
    bool is_list_all = false;
    // ping and verify bind their options to separate ConnectionValues, so registering or parsing
    // one command's options leaves the other's values alone.
    ConnectionValues connection;
    ConnectionValues verify_connection;
};

}  // namespace

void add_manage(CLI::App& root, const CommandSetup& setup) {
    CLI::App* manage = root.add_subcommand("manage", "Managing your backup database and other functions");
    // The bare group has nothing to run, since run() answers it with the group's help; the empty
    // action just gives it an entry in the map.
    setup.actions[manage] = [] {};
    auto v = std::make_shared<ManageValues>();
    std::string& database = setup.database;
    const Operations& ops = setup.ops;

    // Registered alphabetically: the group lists its commands in that order.
    CLI::App* check = manage->add_subcommand("check", "Check database and notes integrity without exporting them");
    // Every subcommand registers --database itself, because run() looks the option up on the
    // chosen command and not on the group.
    add_database_option(*check, database);
    check->add_flag("--mark-corrupted", v->mark_corrupted,
                    "Mark corrupted notes for re-download. "
                    "(WARNING: This will delete bad note bodies from database)");
    setup.actions[check] = [v, &database, &ops] { ops.manage_check(database, v->mark_corrupted); };

    CLI::App* list = manage->add_subcommand("list", "List database content");
    add_database_option(*list, database);
    list->add_option("-n,--notebook", v->list_notebook, "List notes from specific notebook.");
    list->add_flag("--all", v->is_list_all, "List all notes, not just notebooks.");
    setup.actions[list] = [list, v, &database, &ops] {
        // An empty list_notebook could mean no --notebook or an empty name, so the command is
        // passed along with the value.
        ops.manage_list(database, given(*list, "--notebook", v->list_notebook), v->is_list_all);
    };

    CLI::App* ping = manage->add_subcommand("ping", "Test connection to Evernote API server");
    v->connection.add_backend_option(*ping).add_network_retry_count_option(*ping).add_use_system_ssl_ca_option(*ping);
    add_database_option(*ping, database);
    setup.actions[ping] = [v, &database, &ops] { ops.manage_ping(v->connection.connection, database); };

    CLI::App* reindex = manage->add_subcommand("reindex", "Rebuild the search index of the database");
    add_database_option(*reindex, database);
    setup.actions[reindex] = [&database, &ops] {
        // Must be a named local, so that the scope lasts until manage_reindex returns.
        const InterruptSignalScope interrupt_signals;
        ops.manage_reindex(database);
    };

    CLI::App* verify =
        manage->add_subcommand("verify", "Compare the service's note counts with the backup's, notebook by notebook");
    add_database_option(*verify, database);
    v->verify_connection.add_network_retry_count_option(*verify).add_use_system_ssl_ca_option(*verify);
    setup.actions[verify] = [v, &database, &ops] { ops.manage_verify(database, v->verify_connection.connection); };
}

}  // namespace larkbox::cli
