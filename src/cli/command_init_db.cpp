/*
 * Registers the init-db command, which collects sign-in and connection values while parsing and
 * passes them to ops.init_db in one argument struct when the action runs.
 */
#include <memory>

#include "cli/commands.h"

namespace larkbox::cli {

namespace {

struct InitDbValues {
    SignInValues sign_in;
    ConnectionValues connection;
    bool force = false;
};

}  // namespace

void add_init_db(CLI::App& root, const CommandSetup& setup) {
    CLI::App* cmd = root.add_subcommand("init-db", "Initialize storage & log in to Evernote.");
    auto v = std::make_shared<InitDbValues>();
    add_database_option(*cmd, setup.database);
    v->sign_in.add_options(*cmd);
    cmd->add_flag("--force", v->force, "Overwrite existing database file.");
    v->connection.add_backend_option(*cmd).add_network_retry_count_option(*cmd).add_use_system_ssl_ca_option(*cmd);
    // Kept apart from the other sign-in options because CLI11 lists options in the order they are
    // added, which puts this one last in the help.
    v->sign_in.add_api_data_option(*cmd);
    setup.actions[cmd] = [cmd, v, &database = setup.database, &ops = setup.ops] {
        ops.init_db({.database = database,
                     .sign_in = v->sign_in.options(*cmd),
                     .connection = v->connection.connection,
                     .force = v->force,
                     .stop = {}});
    };
}

}  // namespace larkbox::cli
