/*
 * Runs the backup sync on a timer and answers the page's scheduler calls with JSON maps. Enabling,
 * a manual run and loading the stored schedule each build one function (a sync, then perhaps an
 * export) and give it to the scheduler before starting anything. The scheduler's end-of-run
 * callback writes the outcome and the next run time into the "scheduler" settings, and the
 * constructor reads them back to restart the timer and catch up on a missed run. The page calls
 * and the callback turn exceptions into an error map or a log entry instead of letting them out.
 */
#include "desktop/scheduled_sync.h"

#include <cctype>
#include <optional>
#include <vector>

#include "app/config_defaults.h"
#include "app/option_ranges.h"
#include "common/interrupt.h"
#include "common/iso_datetime.h"
#include "common/log.h"
#include "desktop/app_calls.h"
#include "desktop/bridge_options.h"
#include "schedule/cron_expression.h"

namespace larkbox::desktop {

namespace {

using nlohmann::json;

const Logger logger = get_logger("desktop.scheduled_sync");

// The keys of the settings' "export" map, in the same order as the flags array in export_now,
// which pairs the two by index. An entry added, dropped or moved in one needs the same change in
// the other, or choices land on the wrong option. The names may differ within a pair:
// "include_trash" sets export_trash.
const char* const export_flag_names[] = {"single_notes", "include_trash", "no_export_date",    "add_guid",
                                         "add_metadata", "overwrite",     "only_modified",     "separate_attachments",
                                         "export_md",    "export_html",   "shared_permissions"};

// True, a non-zero number, or a non-empty text, list or map.
bool truthy(const json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<long long>() != 0;
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
    return false;
}

// Returns a reference into the map, or to one shared null value when the key is absent or the map
// is not an object, so callers test for null instead of catching. The map must outlive the
// reference.
const json& member(const json& map, const char* key) {
    static const json missing;
    if (!map.is_object()) return missing;
    const auto it = map.find(key);
    return it == map.end() ? missing : *it;
}

// Returns a copy, so it can be called on the temporary that read_settings returns. A missing or
// wrongly typed value becomes an empty object, from which every lookup then takes its fallback.
json map_member(const json& map, const char* key) {
    const json& value = member(map, key);
    return value.is_object() ? value : json::object();
}

// A stored null counts as absent and gives the fallback; a stored false does not, so a choice that
// was switched off stays off even where the fallback is true.
bool flag(const json& map, const char* key, bool fallback) {
    const json& value = member(map, key);
    return value.is_null() ? fallback : truthy(value);
}

// Values other than text are read as their JSON form, so a number 6 becomes "6". An empty text is
// kept as it is; only null or a missing key gives the fallback.
std::string text(const json& map, const char* key, const std::string& fallback) {
    const json& value = member(map, key);
    if (value.is_null()) return fallback;
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Differs from truthy: false and 0 count as values here, and only null and the empty text do not.
bool non_empty(const json& value) {
    return !value.is_null() && !(value.is_string() && value.get<std::string>().empty());
}

// "A, , B" -> {"A", "B"}
std::vector<std::string> split_names(const std::string& names) {
    std::vector<std::string> result;
    std::size_t start = 0;
    // The test is <= so that the piece after a trailing comma is also visited; substr accepts a
    // start equal to the size. For "A, , B" the pieces are "A", " " and " B"; start then becomes
    // 7, past the size of 6, and the loop ends.
    while (start <= names.size()) {
        std::size_t end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(start, end - start);
        const auto first = name.find_first_not_of(" \t\r\n\f\v");
        const auto last = name.find_last_not_of(" \t\r\n\f\v");
        // A piece of blanks alone has no first character to keep and is dropped. Spaces inside a
        // name stay, and so do duplicates.
        if (first != std::string::npos) result.push_back(name.substr(first, last - first + 1));
        start = end + 1;
    }
    return result;
}

// Anything but a non-empty text counts as no time, so a null left in the settings is never handed
// to the parser.
std::optional<TimePoint> stored_time(const json& value) {
    if (!value.is_string() || value.get<std::string>().empty()) return std::nullopt;
    return parse_iso_datetime(value.get<std::string>());
}

// The forms a timer takes, named in every refusal.
constexpr const char* INTERVAL_FORMS =
    "write it as a number of hours or minutes (6h, 30m), daily (at 02:00), or a cron line such as 0 */6 * * *";

// Why the window refuses a timer text, or nothing when the timer takes it.
// The scheduler itself reads any other text as every 6 hours; the window
// says so at once instead of showing a timer that does not run as asked.
std::optional<std::string> interval_problem(const std::string& interval) {
    std::string text = interval;
    // In a blank text nothing is found and npos clears the whole of it. On the next line npos + 1
    // wraps to 0, which is a valid position in the empty text, and the check goes on to the cron
    // parser.
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    // Only this copy is trimmed and lowered, for the check: " 6H " is tested as "6h", while the
    // scheduler and the settings get the text as it was given. The cast to unsigned char is needed
    // because tolower is undefined for negative values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "daily") return std::nullopt;
    // The last letter decides the form, so a text ending in h or m is not tried as a cron line.
    // "30m" leaves "30", digits only, and passes; "h" leaves an empty count and "1.5h" leaves
    // "1.5", and both go on to the refusal.
    if (text.ends_with('h') || text.ends_with('m')) {
        const std::string count = text.substr(0, text.size() - 1);
        if (!count.empty() && count.find_first_not_of("0123456789") == std::string::npos) return std::nullopt;
    } else {
        try {
            (void)schedule::CronExpression::parse(text);
            return std::nullopt;
        } catch (const schedule::CronSyntaxError&) {
        }
    }
    return fmt::format("\"{}\" is not a timer Larkbox knows; {}.", interval, INTERVAL_FORMS);
}

json failure(const std::exception_ptr& error) { return {{"ok", false}, {"error", error_text(error)}}; }

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// The scheduler's answers as the page reads them; the scheduler has logged
// any failure it throws.
json enable_auto_sync(schedule::SchedulerManager& scheduler, const std::string& interval, bool run_on_startup) {
    // A failure comes back as a map with ok false instead of an exception. Callers must therefore
    // look at "ok" before they store anything.
    try {
        const auto next_run = scheduler.enable_auto_sync(interval, run_on_startup);
        return {{"ok", true}, {"enabled", true}, {"interval", interval}, {"next_run_time", text_or_null(next_run)}};
    } catch (...) {
        return failure(std::current_exception());
    }
}

json disable_auto_sync(schedule::SchedulerManager& scheduler) {
    try {
        scheduler.disable_auto_sync();
        return {{"ok", true}, {"enabled", false}};
    } catch (...) {
        return failure(std::current_exception());
    }
}

json status_map(const schedule::SchedulerStatus& status) {
    // With the timer off the two last_missed keys are left out; get_scheduler_status adds them
    // from the settings.
    if (!status.enabled)
        return {{"ok", true}, {"enabled", false}, {"next_run_time", nullptr}, {"last_run_time", nullptr}};
    return {{"ok", true},
            {"enabled", true},
            {"next_run_time", text_or_null(status.next_run_time)},
            {"last_run_time", text_or_null(status.last_run_time)},
            {"last_missed_time", text_or_null(status.last_missed_time)},
            {"last_missed_message", text_or_null(status.last_missed_message)}};
}

}  // namespace

ScheduledSync::ScheduledSync(ScheduledSyncServices services, const Clock& clock)
    : services_(std::move(services)),
      clock_(clock),
      scheduler_(
          [this](schedule::RunOutcome outcome, const std::string& message) { on_sync_complete(outcome, message); },
          clock) {
    // Comes after all members are built, because loading may start the timer and queue a run,
    // whose function and callback use services_, clock_ and scheduler_.
    load_scheduler_config();
}

schedule::SchedulerManager::SyncFunction ScheduledSync::build_scheduler_sync_function(const std::string& database,
                                                                                      bool auto_export) {
    // Read once, when the function is built: the trust store choice and the limits of the
    // "scheduler" map stay fixed until the function is built again. The export choices differ, as
    // export_now reads them at each run.
    const json settings = services_.read_settings();
    const bool use_system_ssl_ca = flag(settings, "use_system_ssl_ca", true);
    // Nobody watches a scheduled run: it waits out rate limits by default,
    // and gives up on a dead network after the same time as the command line.
    const std::filesystem::path resolved = services_.resolve_database_path(database);
    app::SyncArgs args = desktop_sync_args(resolved);
    read_unattended_limits(map_member(settings, "scheduler"), true, args);
    // Everything but this is captured by value, since the function runs later on the scheduler's
    // worker. Both forms of the database are kept: the sync uses the resolved path, while
    // run_auto_export takes the text and resolves it itself.
    return [this, database, resolved, auto_export, use_system_ssl_ca, args]() -> std::optional<std::string> {
        logger.info("Scheduler sync config: database={}, auto_export={}, use_system_ssl_ca={}", resolved.string(),
                    flag_text(auto_export), flag_text(use_system_ssl_ca));
        sync::SyncOutcome outcome;
        // Shown as a task of its own: a scheduled run has its card with
        // progress and Stop, and its end line, as one started by hand.
        run_as_task("scheduled-sync", [&](const StopToken& stop) {
            // Held until this task's work returns, so it covers both attempts of the trust store
            // fallback and the recording of the outcome. It is released before the export, which
            // takes its own hold in export_now.
            const auto held = services_.database_locks->hold(resolved, stop);
            const auto run = [&] {
                sync::SyncOutcome result;
                // The runner may be called twice, the second time with the other trust store. Each
                // attempt starts from a fresh copy of args, and the result kept is that of the
                // last attempt that returned.
                services_.run_with_ssl_fallback("scheduled sync", use_system_ssl_ca, [&](bool use_ca) {
                    app::SyncArgs attempt = args;
                    attempt.connection.use_system_ssl_ca = use_ca;
                    attempt.stop = stop;
                    result = services_.sync(attempt);
                });
                return result;
            };
            outcome = services_.history ? record_sync_outcome(*services_.history, resolved, run) : run();
        });
        // The export still runs: it writes what the backup holds, which is
        // more than it held before this run.
        if (auto_export) run_auto_export(database);
        // Reached only when the sync did not throw; an exception leaves the function earlier and
        // skips the export. No text means a complete sync, otherwise the text tells of the notes
        // still waiting.
        if (outcome.complete()) return std::nullopt;
        return sync::waiting_notes_text(outcome);
    };
}

// Without a task runner the work still runs on the calling thread, with a default token not tied
// to any task's Stop. Exceptions pass through in both cases.
void ScheduledSync::run_as_task(const std::string& name, const TaskRunner::Task& work) const {
    if (services_.run_as_task)
        services_.run_as_task(name, work);
    else
        work(StopToken());
}

// Replaces the one function the scheduler holds, so timed runs and manual runs alike use the
// latest database and export choice given here.
void ScheduledSync::configure_scheduler_sync_function(const std::string& database, bool auto_export) {
    scheduler_.set_sync_function(build_scheduler_sync_function(database, auto_export));
}

// Lets no failure out: the sync before it has already ended, and its outcome must not turn into a
// failure because of the export. A stop is caught first, so that it is logged as information and
// not as an error.
void ScheduledSync::run_auto_export(const std::string& database) {
    try {
        run_as_task("scheduled-export", [&](const StopToken& stop) { export_now(database, stop); });
    } catch (const InterruptedError&) {
        logger.info("Auto export stopped");
    } catch (...) {
        // Its task has told the page in plain words, and logged the trace of
        // an unexpected kind.
        logger.error("Auto export failed: {}", error_text(std::current_exception()));
    }
}

void ScheduledSync::export_now(const std::string& database, const StopToken& stop) {
    // Read afresh for each export, so choices changed on the page take effect at the next run
    // without enabling the timer again.
    const json settings = services_.read_settings();
    const json export_map = map_member(settings, "export");
    const std::vector<std::string> notebooks = split_names(text(export_map, "notebooks_filter", ""));
    const std::vector<std::string> tags = split_names(text(export_map, "tags_filter", ""));
    const std::filesystem::path output_path = services_.resolve_output_path(text(settings, "outputDir", "output"));
    std::filesystem::create_directories(output_path);

    app::ExportArgs args;
    args.database = services_.resolve_database_path(database);
    args.stop = stop;
    exports::NoteExporterOptions& o = args.options;
    // Pointers to the option fields, in the order of export_flag_names. The loop below reads both
    // arrays at the same index, and recognises the two forced options by comparing addresses.
    bool* const flags[] = {&o.single_notes, &o.export_trash, &o.no_export_date,    &o.add_guid,
                           &o.add_metadata, &o.overwrite,    &o.only_modified,     &o.separate_attachments,
                           &o.export_md,    &o.export_html,  &o.shared_permissions};
    std::string flag_texts;
    for (std::size_t i = 0; i < std::size(flags); ++i) {
        *flags[i] = flag(export_map, export_flag_names[i], false);
        // An export after every sync updates its folder in place: with
        // numbered copies it would grow by a whole export each time.
        if (flags[i] == &o.overwrite || flags[i] == &o.only_modified) *flags[i] = true;
        // Added after the forced values are set, so the log shows what the export really uses and
        // not what the settings say.
        flag_texts += fmt::format(", {}={}", export_flag_names[i], flag_text(*flags[i]));
    }
    // A flavour this version does not know exports in the plain one.
    o.markdown_flavor = markup::parse_markdown_flavor(text(export_map, "markdown_flavor", "plain"))
                            .value_or(markup::MarkdownFlavor::plain);
    // Only the exact text "wiki" turns wiki links on; any other value gives relative links.
    o.wiki_links = text(export_map, "markdown_links", "relative") == "wiki";
    o.filter_notebooks = notebooks;
    o.filter_tags = tags;
    o.target_dir = output_path;
    logger.info("Auto export started: output={}, database={}{}, markdown_flavor={}, notebook_filters={}, "
                "tag_filters={}",
                output_path.string(), args.database.string(), flag_texts,
                markup::markdown_flavor_name(o.markdown_flavor), notebooks.size(), tags.size());
    {
        // The inner scope lets go of the database as soon as the export ends, before the
        // completion is logged and recorded. If the hold or the export throws, neither of those
        // happens.
        const auto held = services_.database_locks->hold(args.database, stop);
        services_.export_notes(args);
    }
    logger.info("Auto export completed successfully");
    // The status header's last export, as after an export from the page.
    if (services_.history) services_.history->record_export(args.database, output_path);
}

void ScheduledSync::load_scheduler_config() {
    try {
        const json stored = map_member(services_.read_settings(), "scheduler");
        // With the timer off nothing is set up, not even the sync function; enable_scheduler or
        // run_sync_now supplies it later.
        if (!truthy(member(stored, "enabled"))) return;
        const std::string interval = text(stored, "interval", "6h");
        const std::string database = text(stored, "database", "larkbox.db");
        const bool auto_export = flag(stored, "auto_export", false);
        // Must come before the timer starts and before the catch-up, as both run whatever function
        // is set at that time.
        configure_scheduler_sync_function(database, auto_export);
        // The stored run_on_startup is for the moment of enabling, not for every start.
        enable_auto_sync(scheduler_, interval, false);
        // The times come from the copy read at the top, so next_run_time is still the one saved by
        // the earlier session and not the one the timer has just worked out.
        run_overdue_scheduler_once(member(stored, "next_run_time"), member(stored, "last_sync_time"));
        logger.info("Scheduler loaded from config: interval={}, auto_export={}", interval, flag_text(auto_export));
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Failed to load scheduler config", std::current_exception());
    }
}

// Queues at most one sync, however many runs were missed. Example: with 02:00 stored as the next
// run and 09:00 now, a last sync at 02:03 today means nothing is due, while one from yesterday
// triggers a run.
void ScheduledSync::run_overdue_scheduler_once(const json& stored_next_run_time, const json& last_sync_time) {
    const auto missed = stored_time(stored_next_run_time);
    if (!missed || *missed > clock_.now()) return;
    const auto last_sync = stored_time(last_sync_time);
    // last_sync_time is written at the end of a run whatever its outcome, so a failed run after
    // the planned time also counts and is not repeated at startup.
    if (last_sync && *last_sync >= *missed) return;
    logger.info("Scheduler startup catch-up: missed run at {}, triggering sync now",
                format_local_iso_datetime(*missed, clock_));
    scheduler_.run_sync_now();
}

// The callback given to the scheduler in the constructor. The settings are written first, then the
// log line and the notification follow; if the write throws, the other two are skipped and the
// error is only logged.
void ScheduledSync::on_sync_complete(schedule::RunOutcome outcome, const std::string& message) {
    try {
        const json status = status_map(scheduler_.get_status());
        const std::string now = format_local_iso_datetime(clock_.now(), clock_);
        services_.update_settings([&](json& settings) {
            json& stored = settings["scheduler"];
            // Indexing creates a null entry when the key is missing. That, or a value of another
            // type, is replaced by an object before keys are set in it.
            if (!stored.is_object()) stored = json::object();
            stored["last_sync_time"] = now;
            stored["last_sync_success"] = outcome == schedule::RunOutcome::succeeded;
            stored["last_sync_outcome"] = schedule::run_outcome_name(outcome);
            stored["last_sync_message"] = message;
            // Empty values do not overwrite stored ones, so an earlier missed run stays on record.
            // The check also guards the indexing: status is const, and [] on a const map requires
            // the key to exist.
            for (const char* key : {"next_run_time", "last_missed_time", "last_missed_message"})
                if (non_empty(member(status, key))) stored[key] = status[key];
            return true;
        });
        services_.put_log_line("[Scheduler] " + message);
        // A run the person stopped needs no word on the desktop.
        const bool tell = outcome == schedule::RunOutcome::problems || outcome == schedule::RunOutcome::failed;
        if (tell && services_.notify)
            services_.notify(outcome == schedule::RunOutcome::problems ? "Larkbox: the sync finished with problems"
                                                                       : "Larkbox: the scheduled sync failed",
                             message);
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Error in sync complete callback", std::current_exception());
    }
}

json ScheduledSync::enable_scheduler(const json& options) {
    logger.info("enable_scheduler called");
    try {
        const std::string interval = text(options, "interval", "6h");
        const bool run_on_startup = flag(options, "run_on_startup", false);
        const bool auto_export = flag(options, "auto_export", false);
        const std::string database = text(options, "database", "larkbox.db");
        // Refused before anything is touched, so a mistyped timer leaves the running schedule and
        // the settings as they were.
        if (const auto problem = interval_problem(interval)) return {{"ok", false}, {"error", *problem}};
        configure_scheduler_sync_function(database, auto_export);
        json result = enable_auto_sync(scheduler_, interval, run_on_startup);
        // Saved only once the scheduler has accepted the timer, so a restart does not bring back
        // one that never started.
        if (member(result, "ok") == true) {
            services_.update_settings([&](json& settings) {
                // Changes a copy of the stored map and puts it back, which keeps keys not set
                // here, such as last_sync_time and last_sync_outcome.
                json stored = map_member(settings, "scheduler");
                stored["enabled"] = true;
                stored["interval"] = interval;
                stored["run_on_startup"] = run_on_startup;
                stored["auto_export"] = auto_export;
                stored["database"] = database;
                // The time that run_overdue_scheduler_once compares with the clock at the next
                // start; null when the scheduler gave none.
                stored["next_run_time"] = result["next_run_time"];
                settings["scheduler"] = std::move(stored);
                return true;
            });
        }
        return result;
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Failed to enable scheduler", std::current_exception());
        return failure(std::current_exception());
    }
}

json ScheduledSync::disable_scheduler() {
    logger.info("disable_scheduler called");
    try {
        json result = disable_auto_sync(scheduler_);
        if (member(result, "ok") == true) {
            services_.update_settings([](json& settings) {
                // With no stored schedule there is nothing to switch off, and false tells
                // update_settings that no write is needed. Otherwise only "enabled" changes, so
                // the interval and the other choices remain for the page to show.
                if (!member(settings, "scheduler").is_object()) return false;
                settings["scheduler"]["enabled"] = false;
                return true;
            });
        }
        return result;
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Failed to disable scheduler", std::current_exception());
        return failure(std::current_exception());
    }
}

// Joins two sources: the scheduler's live state for the timer, and the settings for the choices
// and the last outcome, which outlast a restart. Keys absent from the settings reach the page as
// null.
json ScheduledSync::get_scheduler_status() {
    logger.debug("get_scheduler_status called");
    try {
        json status = status_map(scheduler_.get_status());
        const json stored = map_member(services_.read_settings(), "scheduler");
        status["interval"] = text(stored, "interval", "6h");
        status["run_on_startup"] = flag(stored, "run_on_startup", false);
        for (const char* key : {"last_sync_time", "last_sync_success", "last_sync_outcome", "last_sync_message"})
            status[key] = member(stored, key);
        status["auto_export"] = flag(stored, "auto_export", false);
        // The live value wins and the stored one fills in, so a missed run noted in an earlier
        // session is still shown after a restart.
        for (const char* key : {"last_missed_time", "last_missed_message"})
            status[key] = non_empty(member(status, key)) ? status[key] : member(stored, key);

        // Saves the missed run while the scheduler still reports it, since the next session can
        // read it only from the settings.
        if (non_empty(status["last_missed_time"]) || non_empty(status["last_missed_message"])) {
            services_.update_settings([&](json& settings) {
                json& scheduler_map = settings["scheduler"];
                if (!scheduler_map.is_object()) scheduler_map = json::object();
                scheduler_map["last_missed_time"] = status["last_missed_time"];
                scheduler_map["last_missed_message"] = status["last_missed_message"];
                return true;
            });
        }
        return status;
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Failed to get scheduler status", std::current_exception());
        return failure(std::current_exception());
    }
}

json ScheduledSync::run_sync_now(const json& options) {
    logger.info("run_sync_now called");
    try {
        const json stored = map_member(services_.read_settings(), "scheduler");
        std::string database = text(options, "database", "larkbox.db");
        bool auto_export = false;
        // While the timer is on, its stored database and export choice replace those of the call.
        // The function set below also serves later timed runs, so using the page's database here
        // would redirect the timer. With the timer off, the run syncs the page's database and does
        // not export.
        if (truthy(member(stored, "enabled"))) {
            database = text(stored, "database", database);
            auto_export = flag(stored, "auto_export", false);
        }
        configure_scheduler_sync_function(database, auto_export);
        scheduler_.run_sync_now();
        // Says only that the run was handed over; how it ended reaches the page later through
        // on_sync_complete.
        return {{"ok", true}, {"message", "Sync triggered"}};
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Failed to run sync now", std::current_exception());
        return failure(std::current_exception());
    }
}

// The functions capture the bridge by reference and the two pointers lead into it, so it must
// outlive these services and the ScheduledSync that holds them.
ScheduledSyncServices scheduled_sync_services(Api& api) {
    ScheduledSyncServices services;
    services.read_settings = [&api] { return api.user_config().read(); };
    services.update_settings = [&api](const std::function<bool(json&)>& change) { api.user_config().update(change); };
    services.resolve_database_path = [&api](const std::string& database) {
        return api.resolve_database_path(database);
    };
    services.resolve_output_path = [&api](const std::string& folder) { return api.resolve_output_path(folder); };
    services.put_log_line = [&api](std::string line) { api.put_log_line(std::move(line)); };
    services.run_with_ssl_fallback = [&api](const std::string& action, bool use_system_ssl_ca,
                                            const std::function<void(bool)>& runner) {
        api.run_with_ssl_fallback(action, use_system_ssl_ca, runner);
    };
    services.sync = [&api](const app::SyncArgs& args) {
        // The context runner takes work without a result, so the outcome is carried out through a
        // captured variable.
        sync::SyncOutcome outcome;
        api.run_with_cli_context([&] { outcome = api.app_calls().sync(args); });
        return outcome;
    };
    services.export_notes = [&api](const app::ExportArgs& args) {
        api.run_with_cli_context([&] { api.app_calls().export_notes(args); });
    };
    services.run_as_task = [&api](const std::string& name, const TaskRunner::Task& work) {
        api.runner().run_here(name, work);
    };
    services.database_locks = &api.database_locks();
    services.history = &api.history();
    // notify is left empty here, and on_sync_complete then shows no desktop notification unless
    // the owner sets one.
    return services;
}

// Errors are logged and go no further, so a failing shutdown does not throw into the window's
// closing handler.
void ScheduledSync::on_window_closing() {
    try {
        scheduler_.shutdown();
        logger.info("Scheduler shutdown on window close");
    } catch (...) {
        logger.log_with_trace(LogLevel::error, "Error shutting down scheduler", std::current_exception());
    }
}

}  // namespace larkbox::desktop
