#include "cli/option_groups.h"

#include "app/config_defaults.h"
#include "cli/path_types.h"
#include "cli/range_check.h"
#include "service/service_settings.h"

namespace larkbox::cli {

namespace defaults = app::config_defaults;

// Decides by the count and not by the value, so a default is never mistaken for a choice of the
// user. CLI11 also counts a value read from the environment. It throws when the option was not
// registered on this command.
std::optional<std::string> given(const CLI::App& command, const std::string& option, const std::string& value) {
    if (command.count(option) == 0) return std::nullopt;
    return value;
}

// transform, unlike check, may replace the text, so the variable receives the absolute path. The
// validator runs on given values; when the option is left out, the caller's default stays as it
// was.
void add_database_option(CLI::App& command, std::string& database) {
    command.add_option("-d,--database", database, "Database file where notes are stored.")
        ->transform(file_only())
        ->capture_default_str();
}

void add_read_database_option(CLI::App& command, std::string& database) {
    command.add_option("-d,--database", database, "Database file where notes are stored.")
        ->transform(readable_file_only())
        ->capture_default_str();
}

// Port and host get their defaults here, ahead of add_options, so that the help can show them.
SignInValues::SignInValues() : oauth_port(defaults::OAUTH_LOCAL_PORT), oauth_host(defaults::OAUTH_HOST) {}

void SignInValues::add_options(CLI::App& command) {
    command.add_option("-u,--user", user, "Account email or username (works only for Yinxiang).");
    // Secrets also come from the environment: arguments are visible to every
    // user of the machine (/proc/PID/cmdline), the environment is not.
    command
        .add_option("-p,--password", password,
                    "Account password (works only for Yinxiang). Safer as the "
                    "environment setting LARKBOX_PASSWORD: other users can read arguments.")
        ->envname("LARKBOX_PASSWORD");
    command.add_option("--oauth-port", oauth_port, "OAuth local server port. (Advanced option, ignored for Yinxiang.)")
        ->capture_default_str();
    command.add_option("--oauth-host", oauth_host, "OAuth local server host. (Advanced option, ignored for Yinxiang.)")
        ->capture_default_str();
    command
        .add_option("-t,--token", token,
                    "Manually provide authentication token to use with Evernote API. "
                    "(Advanced option, ignores '--user' and '--password' when used.) Safer as the "
                    "environment setting LARKBOX_TOKEN: other users can read arguments.")
        ->envname("LARKBOX_TOKEN");
}

void SignInValues::add_api_data_option(CLI::App& command) {
    command
        .add_option("--api-data", api_data,
                    "Custom API data, use 'key:secret' format. (Advanced option) Safer as the "
                    "environment setting LARKBOX_API_DATA: other users can read arguments.")
        ->envname("LARKBOX_API_DATA");
}

// Needs both add_options and add_api_data_option to have run on this command, since given looks up
// --api-data as well. Port and host are passed on in every case because they have defaults; the
// other four stay empty unless given.
app::SignInOptions SignInValues::options(const CLI::App& command) const {
    return {.auth_user = given(command, "--user", user),
            .auth_password = given(command, "--password", password),
            .auth_oauth_port = oauth_port,
            .auth_oauth_host = oauth_host,
            .auth_token = given(command, "--token", token),
            .custom_api_data = given(command, "--api-data", api_data)};
}

void add_one_off_token_option(CLI::App& command, std::string& token) {
    command
        .add_option("-t,--token", token,
                    "Manually provide authentication token to use with Evernote API. "
                    "(Used only for this run, ignores existing one in the database.) Safer as the "
                    "environment setting LARKBOX_TOKEN: other users can read arguments.")
        ->envname("LARKBOX_TOKEN");
}

// The three adders show these values as defaults or leave them in force, so a command that skips
// an adder still passes on a complete connection.
ConnectionValues::ConnectionValues()
    : connection{.backend = defaults::BACKEND,
                 .network_retry_count = defaults::NETWORK_ERROR_RETRY_COUNT,
                 .use_system_ssl_ca = false} {}

ConnectionValues& ConnectionValues::add_backend_option(CLI::App& command) {
    command
        .add_option("--backend", connection.backend,
                    "API backend to connect to. If you are using Yinxiang, select 'china'.")
        ->check(CLI::IsMember({service::BACKEND_EVERNOTE, service::BACKEND_CHINA, service::BACKEND_CHINA_SANDBOX}))
        ->capture_default_str();
    return *this;
}

ConnectionValues& ConnectionValues::add_network_retry_count_option(CLI::App& command) {
    command
        .add_option("--network-retry-count", connection.network_retry_count,
                    "Network error retry count. (Advanced option)")
        ->check(range_check(app::NETWORK_RETRY_COUNT_RANGE))
        ->capture_default_str();
    return *this;
}

ConnectionValues& ConnectionValues::add_use_system_ssl_ca_option(CLI::App& command) {
    command.add_flag("--use-system-ssl-ca", connection.use_system_ssl_ca,
                     "Use system provided Certificate Authority (CA) for SSL. (Advanced option)");
    return *this;
}

}  // namespace larkbox::cli
