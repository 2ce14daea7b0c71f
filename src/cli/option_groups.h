#pragma once

// The options several commands share, and what each command needs to
// register itself in the table.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "app/operations.h"
#include "cli/command_table.h"

namespace larkbox::cli {

// What runs when a command is chosen, by command.
using Actions = std::map<const CLI::App*, std::function<void()>>;

// Everything a command needs to register itself. Every command's --database
// lands in the one `database` so that the table can check and resolve it.
// An action that returns sets `exit_status` when its outcome is not plain
// success (app/exit_status.h).
struct CommandSetup {
    std::string& database;
    Actions& actions;
    const Operations& ops;
    int& exit_status;
};

// The option's value when it was given, else nothing.
std::optional<std::string> given(const CLI::App& command, const std::string& option, const std::string& value);

void add_database_option(CLI::App& command, std::string& database);
// For commands that only read the database: a file it may not write is taken.
void add_read_database_option(CLI::App& command, std::string& database);

// --user, --password, --oauth-port, --oauth-host, --token: always together, in this order.
// --api-data is separate because it comes last in the help.
struct SignInValues {
    std::string user;
    std::string password;
    int oauth_port = 0;
    std::string oauth_host;
    std::string token;
    std::string api_data;

    SignInValues();
    void add_options(CLI::App& command);
    void add_api_data_option(CLI::App& command);
    app::SignInOptions options(const CLI::App& command) const;
};

// A token for this run only, ignoring the one in the database.
void add_one_off_token_option(CLI::App& command, std::string& token);

// Backend, retry count and trust store with the command line's defaults; each
// command adds the ones it takes.
struct ConnectionValues {
    app::ConnectionOptions connection;

    ConnectionValues();
    ConnectionValues& add_backend_option(CLI::App& command);
    ConnectionValues& add_network_retry_count_option(CLI::App& command);
    ConnectionValues& add_use_system_ssl_ca_option(CLI::App& command);
};

}  // namespace larkbox::cli
