#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/operations.h"
#include "common/clock.h"
#include "desktop/api.h"
#include "desktop/backup_history.h"
#include "desktop/database_locks.h"
#include "schedule/scheduler_manager.h"

namespace larkbox::desktop {

// What the scheduled sync takes from the bridge that owns it.
struct ScheduledSyncServices {
    // The settings map of user_config.json, and a read-change-write cycle of it.
    std::function<nlohmann::json()> read_settings;
    // The change function returns whether it changed anything worth writing.
    std::function<void(const std::function<bool(nlohmann::json&)>&)> update_settings;
    // A database text of the page as a path.
    std::function<std::filesystem::path(const std::string&)> resolve_database_path;
    // An output folder text: "~" expanded, relative paths inside the user data folder.
    std::function<std::filesystem::path(const std::string&)> resolve_output_path;
    // A line for the page's log.
    std::function<void(std::string)> put_log_line;
    // Runs the action with the given trust store first and, after a
    // certificate failure, once more with the other one.
    std::function<void(const std::string& action, bool use_system_ssl_ca, const std::function<void(bool)>& runner)>
        run_with_ssl_fallback;
    // The two operations, each run in the bridge's run context.
    std::function<sync::SyncOutcome(const app::SyncArgs&)> sync;
    std::function<void(const app::ExportArgs&)> export_notes;
    // Runs the work on the calling thread as the window shows a task of that
    // name (its card with progress and Stop, its end line) and passes its
    // failure on; null runs it bare. The work gets the task's stop.
    std::function<void(const std::string& name, const TaskRunner::Task& work)> run_as_task;
    // Shared with the page's tasks so that nothing overlaps on one database.
    DatabaseLocks* database_locks = nullptr;
    // Where the status header reads the outcomes; null records nothing.
    const BackupHistory* history = nullptr;
    // A desktop notification (title, body) for a run that failed or ended
    // with problems: nobody may be watching the window.
    std::function<void(const std::string&, const std::string&)> notify;
};

// The bridge's side of the sync timer: the function the scheduler runs (a
// sync, then optionally an export), the `scheduler` settings that survive
// restarts, the catch-up after a missed run, the record of each outcome and
// the four page calls with the maps the page reads. Owned by the bridge; the page calls arrive on any
// thread, runs happen on the scheduler's worker.
class ScheduledSync : public SchedulerCalls {
public:
    // Loads the stored schedule, which may start the timer and queue one
    // catch-up sync. The clock must outlive this object.
    explicit ScheduledSync(ScheduledSyncServices services, const Clock& clock = system_clock());

    nlohmann::json enable_scheduler(const nlohmann::json& options) override;
    nlohmann::json disable_scheduler() override;
    nlohmann::json get_scheduler_status() override;
    nlohmann::json run_sync_now(const nlohmann::json& options) override;
    // The window's closing handler.
    void on_window_closing() override;

    schedule::SchedulerManager& scheduler() { return scheduler_; }

    schedule::SchedulerManager::SyncFunction build_scheduler_sync_function(const std::string& database,
                                                                           bool auto_export);
    void run_auto_export(const std::string& database);
    void run_overdue_scheduler_once(const nlohmann::json& stored_next_run_time, const nlohmann::json& last_sync_time);
    void on_sync_complete(schedule::RunOutcome outcome, const std::string& message);

private:
    void run_as_task(const std::string& name, const TaskRunner::Task& work) const;
    // The export after a sync, with the page's export choices; failures go on.
    void export_now(const std::string& database, const StopToken& stop);
    void configure_scheduler_sync_function(const std::string& database, bool auto_export);
    void load_scheduler_config();

    ScheduledSyncServices services_;
    const Clock& clock_;
    // Last, so that its worker stops before the services its runs use go away.
    schedule::SchedulerManager scheduler_;
};

// The services of the bridge: its settings file, paths, log queue, trust
// store fallback, operations (in the bridge's run context) and database locks.
ScheduledSyncServices scheduled_sync_services(Api& api);

}  // namespace larkbox::desktop
