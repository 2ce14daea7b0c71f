#pragma once

// The operations that both front ends call. Each takes plain values, reports
// progress as log records and ends every failure the user must see with
// ProgramTerminatedError.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "export/note_exporter_options.h"
#include "search/note_search.h"
#include "sync/sync_outcome.h"

namespace larkbox::app {

// How to sign in when no token is given; init-db, reauth and the desktop share it.
struct SignInOptions {
    std::optional<std::string> auth_user;
    std::optional<std::string> auth_password;
    int auth_oauth_port = 0;
    std::string auth_oauth_host;
    std::optional<std::string> auth_token;
    std::optional<std::string> custom_api_data;
};

// How to reach the service. Commands that work on an existing database take
// the backend from it and ignore this one.
struct ConnectionOptions {
    std::string backend;
    int network_retry_count = 0;
    bool use_system_ssl_ca = false;
};

// Every run looks at its `stop` where stopping is safe: the command line's
// sees Ctrl-C and SIGTERM, a window task's also its own Stop.
struct InitDbArgs {
    std::filesystem::path database;
    SignInOptions sign_in;
    ConnectionOptions connection;
    bool force = false;
    StopToken stop;
};

struct ReauthArgs {
    std::filesystem::path database;
    SignInOptions sign_in;
    ConnectionOptions connection;
    StopToken stop;
};

struct SyncArgs {
    std::filesystem::path database;
    int max_chunk_results = 0;
    int max_download_workers = 0;
    int download_cache_memory_limit = 0;
    ConnectionOptions connection;
    // Seconds without an answer from the service before the run ends.
    int give_up_after = 300;
    // Wait out the service's rate limits, at most max_rate_limit_wait
    // seconds in all, instead of ending the run at the first one.
    bool wait_on_rate_limit = false;
    int max_rate_limit_wait = 3600;
    bool include_tasks = false;
    std::optional<std::string> token;
    StopToken stop;
};

struct ExportArgs {
    std::filesystem::path database;
    // What to export and where, handed to the exporter as it is.
    exports::NoteExporterOptions options;
    StopToken stop;
};

struct SearchArgs {
    std::filesystem::path database;
    std::vector<std::string> words;
    std::vector<std::string> notebooks;
    std::vector<std::string> tags;
    bool include_trash = false;
    int limit = 0;
    bool json = false;
    StopToken stop;
};

void init_db(const InitDbArgs& args);
void reauth(const ReauthArgs& args);
// A run that reached its end, with notes still waiting or not; every
// failure that ended it early is raised.
sync::SyncOutcome sync(const SyncArgs& args);
// "export" is a reserved word in C++.
void export_notes(const ExportArgs& args);
// The best matches, best first; builds the search index first when the file
// has none (with a progress bar). `json` is not used.
std::vector<search::SearchResult> find_notes(const SearchArgs& args);
// How many notes the search matches in all, counted up to `cap`; after
// find_notes, whose index it uses.
std::int64_t count_note_matches(const SearchArgs& args, std::int64_t cap);
// Prints what find_notes finds, one line each (JSON lines with `json`).
void search(const SearchArgs& args);
// With a backup database at `database`, also says how long its sign-in lasts.
void manage_ping(const ConnectionOptions& connection, const std::filesystem::path& database);
void manage_reindex(const std::filesystem::path& database);
// Prints the service's note counts beside the backup's, notebook by
// notebook; ProgramTerminatedError with EXIT_VERIFY_MISMATCH when they differ.
void manage_verify(const std::filesystem::path& database, const ConnectionOptions& connection);
void manage_check(const std::filesystem::path& database, bool mark_corrupted);
void manage_list(const std::filesystem::path& database, const std::optional<std::string>& notebook, bool is_list_all);

}  // namespace larkbox::app
