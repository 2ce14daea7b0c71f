/*
 * Registers the reauth command, which gathers sign-in and connection values while parsing and
 * hands them to ops.reauth when its action runs.
 */
#include <memory>

#include "cli/commands.h"

namespace larkbox::cli {

namespace {

struct ReauthValues {
    SignInValues sign_in;
    ConnectionValues connection;
};

}  // namespace

void add_reauth(CLI::App& root, const CommandSetup& setup) {
    CLI::App* cmd = root.add_subcommand("reauth", "Refresh login to Evernote, run when token expires.");
    auto v = std::make_shared<ReauthValues>();
    add_database_option(*cmd, setup.database);
    v->sign_in.add_options(*cmd);
    // There is no backend option on this command, so the backend part of the connection values is
    // passed on with its default.
    v->connection.add_network_retry_count_option(*cmd).add_use_system_ssl_ca_option(*cmd);
    v->sign_in.add_api_data_option(*cmd);
    setup.actions[cmd] = [cmd, v, &database = setup.database, &ops = setup.ops] {
        ops.reauth({.database = database,
                    .sign_in = v->sign_in.options(*cmd),
                    .connection = v->connection.connection,
                    .stop = {}});
    };
}

}  // namespace larkbox::cli
