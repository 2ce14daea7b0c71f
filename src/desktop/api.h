#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/app_calls.h"
#include "desktop/backup_history.h"
#include "desktop/consumer_key_store.h"
#include "desktop/database_locks.h"
#include "desktop/page_script.h"
#include "desktop/task_runner.h"
#include "desktop/user_config.h"

namespace larkbox::desktop {

// The page calls of the sync timer. The bridge hands them to the object
// installed with Api::set_scheduler; without one they answer that scheduled
// sync is not available.
class SchedulerCalls {
public:
    virtual ~SchedulerCalls() = default;
    virtual nlohmann::json enable_scheduler(const nlohmann::json& options) = 0;
    virtual nlohmann::json disable_scheduler() = 0;
    virtual nlohmann::json get_scheduler_status() = 0;
    virtual nlohmann::json run_sync_now(const nlohmann::json& options) = 0;
    // The window is closing: stop the timer.
    virtual void on_window_closing() = 0;
};

// The bridge between the page and the application. Every public method that
// takes a JSON argument is callable from the page through `call`; results are
// maps with "ok" and, for failures that a method reports itself, "error".
// Methods may be called from any thread at once.
class Api {
public:
    Api(TaskRunner& runner, std::filesystem::path user_data_dir, AppCalls calls = real_app_calls());

    // Runs the page-callable method of that name. An unknown method or an
    // argument of the wrong kind is a BridgeArgumentError.
    nlohmann::json call(const std::string& method, const nlohmann::json& argument);

    nlohmann::json get_user_config();
    nlohmann::json save_user_config(const nlohmann::json& config);
    nlohmann::json get_stats(const nlohmann::json& options);
    nlohmann::json authorize(const nlohmann::json& options);
    nlohmann::json init_db(const nlohmann::json& options);
    nlohmann::json sync(const nlohmann::json& options);
    nlohmann::json export_notes(const nlohmann::json& options);
    // Runs on the calling thread: a search over an index answers at once,
    // and the one slow case, the first search of a file that has no index
    // yet, shows its bar on the page like a task does.
    nlohmann::json search_notes(const nlohmann::json& options);
    // The service's note counts beside the backup's (as manage verify).
    nlohmann::json verify_backup(const nlohmann::json& options);
    // Asks the running task of that name ("sync", "export", "init-db",
    // "sign-in", "search") to end; what it stored is kept.
    nlohmann::json stop_task(const nlohmann::json& name);
    // {"ok": true, "tasks": [names]}: what runs now, for a page opened later.
    nlohmann::json running_tasks();
    // Where the backup stands, for the status header: the last good sync
    // (time, notes, size), the last attempt's outcome, the next scheduled
    // run and the last export; see BackupHistory::status.
    nlohmann::json get_backup_status(const nlohmann::json& options);
    // What a replacement of the backup file would replace: {"exists",
    // "notes_count", "size_bytes", "last_sync", "kept_as"}, for the page's
    // question before it replaces anything.
    nlohmann::json describe_backup_file(const nlohmann::json& options);
    // Keeps the consumer key pair ("key:secret"; empty forgets it) out of the
    // settings file; {"ok", "kept_in"}. get_consumer_key says whether one is kept, and where.
    nlohmann::json save_consumer_key(const nlohmann::json& api_data);
    nlohmann::json get_consumer_key();
    nlohmann::json open_folder(const nlohmann::json& folder_path);
    nlohmann::json open_external_url(const nlohmann::json& url);
    nlohmann::json enable_scheduler(const nlohmann::json& options);
    nlohmann::json disable_scheduler();
    nlohmann::json get_scheduler_status();
    nlohmann::json run_sync_now(const nlohmann::json& options);
    void on_window_closing();

    // Installs the one-time-code provider that asks the page, and allows
    // OAuth sign-in without a terminal (LARKBOX_ALLOW_NON_TTY_AUTH=1 unless set).
    void install_sign_in_hooks();
    // The one-time code from the page's input dialog; "" when there is no
    // page, the dialog fails or the user cancels.
    std::string ask_page_for_code(const std::string& delivery_hint);

    void set_scheduler(std::unique_ptr<SchedulerCalls> scheduler);

    // What the scheduled sync builds on.
    PageSlot& page() { return page_; }
    const UserConfigFile& user_config() const { return user_config_; }
    const AppCalls& app_calls() const { return calls_; }
    const BackupHistory& history() const { return history_; }
    TaskRunner& runner() { return runner_; }
    // Held by every operation on a database, so none of them overlap there.
    DatabaseLocks& database_locks() { return database_locks_; }
    void put_log_line(std::string line);
    // A database text: "~" expanded; a bare file name lies in the user data folder.
    std::filesystem::path resolve_database_path(const std::string& database) const;
    // A folder text: "~" expanded; a relative path lies in the user data folder.
    std::filesystem::path resolve_output_path(const std::string& folder) const;
    // Runs the work as one run of an operation on the calling thread (not
    // quiet, verbose, no log file).
    void run_with_cli_context(const std::function<void()>& work) const;
    // The trust-store fallback; a working second choice is stored as
    // `use_system_ssl_ca` in the settings.
    void run_with_ssl_fallback(const std::string& action_name, bool use_system_ssl_ca,
                               const std::function<void(bool)>& runner);

private:
    void persist_ssl_mode(bool use_system_ssl_ca);
    // The page's options for a sign-in, the kept consumer key or
    // LARKBOX_API_DATA standing in for an empty "api_data".
    SignInRequest sign_in_request(const nlohmann::json& options) const;
    void start_init_db(const std::filesystem::path& database, const SignInRequest& request, bool first_choice,
                       const std::optional<std::string>& given_token, bool force);
    std::string sign_in(const std::string& action_name, bool use_system_ssl_ca, const SignInRequest& request,
                        const StopToken& stop);
    nlohmann::json scheduler_missing() const;
    std::shared_ptr<SchedulerCalls> current_scheduler() const;
    // The export folders of the settings and of this session, the latest first.
    std::vector<std::filesystem::path> export_folders() const;
    // The folders whose files the page may open: the application's own and
    // every export folder of the settings or of this session.
    std::vector<std::filesystem::path> openable_folders() const;
    // The address to hand to the system's opener; a BridgeArgumentError for
    // one the page may not open.
    std::string openable_address(const std::string& url) const;

    TaskRunner& runner_;
    std::filesystem::path user_data_dir_;
    UserConfigFile user_config_;
    BackupHistory history_;
    ConsumerKeyStore consumer_key_;
    AppCalls calls_;
    PageSlot page_;
    DatabaseLocks database_locks_;
    std::shared_ptr<SchedulerCalls> scheduler_;
    mutable std::mutex scheduler_mutex_;
    std::vector<std::filesystem::path> export_folders_;
    mutable std::mutex export_folders_mutex_;
};

}  // namespace larkbox::desktop
