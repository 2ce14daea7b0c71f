#pragma once

// The application operations as the bridge calls them. Tests replace them
// with fakes; `real_app_calls` binds them to the app library.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/backup_verify.h"
#include "app/operations.h"

namespace larkbox::desktop {

// How to sign in, as the page's options give it.
struct SignInRequest {
    std::optional<std::string> user;
    std::optional<std::string> password;
    int oauth_port = 10500;
    std::string oauth_host = "127.0.0.1";
    std::string backend = "evernote";
    int network_retry_count = 5;
    std::optional<std::string> api_data;
};

// Each call that a task or activity makes takes its stop (in the arguments,
// or as the last parameter) and ends with InterruptedError soon after it.
struct AppCalls {
    // Signs in anew and returns the token.
    std::function<std::string(const SignInRequest&, bool use_system_ssl_ca, const StopToken& stop)> get_auth_token;
    std::function<void(const std::filesystem::path& database, const SignInRequest&, const std::string& token,
                       bool force, bool use_system_ssl_ca, const StopToken& stop)>
        init_db;
    std::function<void(const std::filesystem::path& database, const SignInRequest&, const std::string& token,
                       bool use_system_ssl_ca)>
        reauth;
    std::function<sync::SyncOutcome(const app::SyncArgs&)> sync;
    std::function<void(const app::ExportArgs&)> export_notes;
    std::function<std::vector<search::SearchResult>(const app::SearchArgs&)> find_notes;
    // How many notes the search matches in all, up to the cap.
    std::function<std::int64_t(const app::SearchArgs&, std::int64_t cap)> count_matches;
    std::function<app::BackupComparison(const std::filesystem::path&, const app::ConnectionOptions&)> compare_backup;
    // Runs a program with its arguments and waits for it (the system opener).
    std::function<void(const std::vector<std::string>& argv)> run_command;
};

AppCalls real_app_calls();

// A sync of the window with its own defaults (50 entries per chunk, 4
// download workers, 256 MB for downloads, 5 network retries, no tasks, the
// stored token); the page's choices and the schedule's limits go on top.
app::SyncArgs desktop_sync_args(const std::filesystem::path& database);

}  // namespace larkbox::desktop
