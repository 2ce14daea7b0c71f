/*
 * Answers the desktop page's calls, which arrive as a method name with a JSON argument and leave
 * as a JSON object with an "ok" field. Handlers check their options first, then either do the work
 * on the calling thread or start a named task on the runner and reply at once, before the task has
 * finished. The operations themselves go through the functions in calls_, wrapped in the command
 * line's run options and, where they need the network, in the SSL fallback. Tasks and searches
 * hold the database through database_locks_ while they use it. Settings, history and the consumer
 * key live under the user data folder.
 */
#include "desktop/api.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "app/backup_verify.h"
#include "app/config_defaults.h"
#include "app/sign_in.h"
#include "app/sign_in_oauth.h"
#include "common/log.h"
#include "common/interrupt.h"
#include "common/run_options.h"
#include "desktop/bridge_options.h"
#include "desktop/desktop_logging.h"
#include "desktop/desktop_paths.h"
#include "desktop/openable_files.h"
#include "desktop/output_capture.h"
#include "desktop/search_results.h"
#include "desktop/ssl_fallback.h"
#include "desktop/system_opener.h"
#include "desktop/task_failure.h"
#include "desktop/task_name.h"
#include "service/evernote_token.h"
#include "common/clock.h"
#include "common/iso_datetime.h"
#include "storage/config_storage.h"
#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/sqlite_storage.h"

namespace larkbox::desktop {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const Logger& logger() {
    static const Logger instance = get_logger("desktop.api");
    return instance;
}

json ok() { return json{{"ok", true}}; }

// Matches beyond this many are not counted: "more than 10000 match" says enough.
constexpr std::int64_t SEARCH_COUNT_CAP = 10000;

json failure(const std::string& error) { return json{{"ok", false}, {"error", error}}; }

// Takes the request from the page's options alone; Api::sign_in_request fills in a missing
// consumer key afterwards.
SignInRequest page_sign_in_request(const json& options) {
    SignInRequest request;
    request.user = option_optional_text(options, "user");
    request.password = option_optional_text(options, "password");
    request.oauth_port = option_int(options, "oauth_port", 10500);
    request.oauth_host = option_text(options, "oauth_host", "127.0.0.1");
    request.backend = option_text(options, "backend", "evernote");
    request.network_retry_count = option_int_in(options, "network_retry_count", 5, app::NETWORK_RETRY_COUNT_RANGE);
    request.api_data = option_optional_text(options, "api_data");
    return request;
}

std::string database_option(const json& options) { return option_text(options, "database", "larkbox.db"); }

// The certificate store for the first attempt. The fallback gets persist_ssl_mode as its callback,
// which stores a choice under the same name.
bool first_ssl_choice(const json& options) { return option_flag(options, "use_system_ssl_ca", true); }

// Returns a reference into the argument, so the JSON value must outlive the text's use.
const std::string& text_argument(const json& argument, const char* name) {
    if (!argument.is_string()) throw BridgeArgumentError(fmt::format("{} must be a text", name));
    return argument.get_ref<const std::string&>();
}

// Web and mail addresses go to the system's opener as they are; local files
// are checked on their own (open_external_url). Anything else could start an
// arbitrary handler.
bool web_or_mail_url(const std::string& url) {
    for (const char* scheme : {"http://", "https://", "mailto:"})
        if (url.size() > std::string_view(scheme).size() && url.starts_with(scheme)) return true;
    return false;
}

}  // namespace

// Members are initialised in the order the class declares them, so user_data_dir_ has to be
// declared before user_config_ and consumer_key_, which build their paths from it. The parameter
// of the same name has been moved from by then and must not be used for them.
Api::Api(TaskRunner& runner, fs::path user_data_dir, AppCalls calls)
    : runner_(runner),
      user_data_dir_(std::move(user_data_dir)),
      user_config_(user_data_dir_ / "user_config.json"),
      history_(user_config_),
      consumer_key_(user_data_dir_ / "consumer_key"),
      calls_(std::move(calls)) {}

// Looks the handler up by name. An unknown name throws instead of returning an "ok": false reply,
// and so do bad options in handlers that read them outside a try block; the caller has to turn
// these exceptions into an answer.
json Api::call(const std::string& method, const json& argument) {
    using Method = std::function<json(Api&, const json&)>;
    // Built once, on the first call. The lambdas receive the Api as a parameter instead of
    // capturing it, so the one table serves whichever instance is called. A new bridge method
    // needs an entry here to be reachable.
    static const std::map<std::string, Method> methods = {
        {"get_user_config", [](Api& api, const json&) { return api.get_user_config(); }},
        {"save_user_config", [](Api& api, const json& arg) { return api.save_user_config(arg); }},
        {"get_stats", [](Api& api, const json& arg) { return api.get_stats(arg); }},
        {"authorize", [](Api& api, const json& arg) { return api.authorize(arg); }},
        {"init_db", [](Api& api, const json& arg) { return api.init_db(arg); }},
        {"sync", [](Api& api, const json& arg) { return api.sync(arg); }},
        {"export", [](Api& api, const json& arg) { return api.export_notes(arg); }},
        {"search_notes", [](Api& api, const json& arg) { return api.search_notes(arg); }},
        {"verify_backup", [](Api& api, const json& arg) { return api.verify_backup(arg); }},
        {"stop_task", [](Api& api, const json& arg) { return api.stop_task(arg); }},
        {"running_tasks", [](Api& api, const json&) { return api.running_tasks(); }},
        {"get_backup_status", [](Api& api, const json& arg) { return api.get_backup_status(arg); }},
        {"describe_backup_file", [](Api& api, const json& arg) { return api.describe_backup_file(arg); }},
        {"save_consumer_key", [](Api& api, const json& arg) { return api.save_consumer_key(arg); }},
        {"get_consumer_key", [](Api& api, const json&) { return api.get_consumer_key(); }},
        {"open_folder", [](Api& api, const json& arg) { return api.open_folder(arg); }},
        {"open_external_url", [](Api& api, const json& arg) { return api.open_external_url(arg); }},
        {"enable_scheduler", [](Api& api, const json& arg) { return api.enable_scheduler(arg); }},
        {"disable_scheduler", [](Api& api, const json&) { return api.disable_scheduler(); }},
        {"get_scheduler_status", [](Api& api, const json&) { return api.get_scheduler_status(); }},
        {"run_sync_now", [](Api& api, const json& arg) { return api.run_sync_now(arg); }},
    };
    const auto it = methods.find(method);
    if (it == methods.end()) throw BridgeArgumentError(fmt::format("Unknown bridge method: {}", method));
    return it->second(*this, argument);
}

// The consumer key comes from the first source that has one: the page's options, then the stored
// key, then the environment variable. An empty variable counts as unset.
SignInRequest Api::sign_in_request(const json& options) const {
    SignInRequest request = page_sign_in_request(options);
    if (!request.api_data) request.api_data = consumer_key_.load();
    // As the README tells people to set it, as the command line reads it.
    if (const char* env = std::getenv("LARKBOX_API_DATA"); !request.api_data && env && *env) request.api_data = env;
    return request;
}

json Api::get_user_config() {
    logger().debug("get_user_config called");
    // A local copy: erasing from it changes the reply, while the stored file changes through
    // update. Both are needed below.
    json settings = user_config_.read();
    // Older versions kept the consumer key with the page's fields, in the
    // clear: it moves to its own store.
    if (const json page = settings.value("page", json::object());
        page.is_object() && page.contains("api_data") && page["api_data"].is_string()) {
        try {
            // Saving comes before erasing: if the key's own store throws, the settings file still
            // has the key and the move is tried again at the next call. An empty key is not saved,
            // but its field is removed all the same.
            if (const std::string key = page["api_data"].get<std::string>(); !key.empty()) consumer_key_.save(key);
            // The result tells update whether the erase removed anything.
            user_config_.update([](json& stored) { return stored["page"].erase("api_data") > 0; });
            settings["page"].erase("api_data");
        } catch (const std::exception& e) {
            logger().warning("The consumer key stays in the settings file for now: {}", e.what());
        }
    }
    // The reply loses the token before the file is written, so a failing write cannot bring it
    // back into the answer.
    if (settings.contains("token")) {
        settings.erase("token");
        try {
            user_config_.update([](json& stored) { return stored.erase("token") > 0; });
        } catch (const std::exception&) {
            // The page still gets the settings without the token.
        }
    }
    return json{{"ok", true}, {"config", settings}};
}

// Merges the page's settings into the stored ones key by key and keeps any token out of the file,
// both an old one and one sent by the page.
json Api::save_user_config(const json& config) {
    logger().debug("save_user_config called");
    const json& changes = options_map(config);
    user_config_.update([&changes](json& settings) {
        settings.erase("token");
        // Merging is one level deep. Stored {"page": {"a": 1}, "x": 2} with changes {"page": {"b":
        // 3}} becomes {"page": {"b": 3}, "x": 2}: "page" is replaced whole and "x" stays.
        for (const auto& [key, value] : changes.items())
            if (key != "token") settings[key] = value;
        return true;
    });
    return ok();
}

// Counts what the backup holds and adds how long its sign-in lasts. A failure to open or count
// leaves as an exception; a failure to read the sign-in becomes a warning in the reply.
json Api::get_stats(const json& options) {
    const fs::path database = resolve_database_path(database_option(options_map(options)));
    const storage::SqliteStorage storage(database);
    std::int64_t notebooks = 0;
    // Counted by walking the sequence; the notebooks themselves are not used.
    for (auto sequence = storage.notebooks().iter_notebooks(); const auto& notebook : sequence) {
        (void)notebook;
        ++notebooks;
    }
    // The flag of get_notes_count separates the two numbers: true counts the notes outside the
    // trash, false those in it.
    json stats{{"ok", true},
               {"notebooks_count", notebooks},
               {"notes_count", storage.notes().get_notes_count(true)},
               {"trash_count", storage.notes().get_notes_count(false)}};
    // How long the stored sign-in lasts, read from its token without a call.
    try {
        // Anything thrown from here on lands in the catch below, so the counts already gathered
        // are still returned, with a warning and without "sign_in_days_left".
        const auto token =
            service::EvernoteToken::from_string(storage.config().get_config_value(storage::CONFIG_AUTH_TOKEN));
        const int days = app::sign_in_days_left(token);
        stats["sign_in_days_left"] = days;
        if (days < app::SIGN_IN_WARNING_DAYS)
            stats["sign_in_warning"] =
                fmt::format("The sign-in ends in {} day(s); sign in again (Sign in) before then.", days);
    } catch (const std::exception&) {
        stats["sign_in_warning"] = "The stored sign-in cannot be read; sign in again (Sign in).";
    }
    return stats;
}

// Gets a token on the calling thread. The nested callbacks return nothing, so the token travels
// out through the captured local, and an attempt that succeeds leaves its token there.
std::string Api::sign_in(const std::string& action_name, bool use_system_ssl_ca, const SignInRequest& request,
                         const StopToken& stop) {
    std::string token;
    run_with_ssl_fallback(action_name, use_system_ssl_ca, [&](bool ssl) {
        run_with_cli_context([&] { token = calls_.get_auth_token(request, ssl, stop); });
    });
    return token;
}

// Works in two stages. The first signs in, and its failure or stop is the reply. The second stores
// the token in an existing database or starts creating one; its failure does not change the reply,
// which is still "ok". The page therefore learns of a storing problem elsewhere than in this
// answer.
json Api::authorize(const json& argument) {
    logger().info("authorize called");
    const json& options = options_map(argument);
    // All options are read before the sign-in begins, so a bad one is refused before the user is
    // asked for anything.
    const SignInRequest request = sign_in_request(options);
    const bool first_choice = first_ssl_choice(options);
    const std::string database_text = database_option(options);

    std::string token;
    try {
        // These three last until the end of the try block: the activity supplies the stop token,
        // the scope names the work, and the capture sends its output to the runner's queues. They
        // are gone before the token is stored or an init-db task is started.
        const TaskRunner::Activity signing_in(runner_, "sign-in");
        TaskNameScope task_name("sign-in");
        OutputCapture capture(runner_.queues(), runner_.console());
        token = sign_in("authorization", first_choice, request, signing_in.stop());
    } catch (const InterruptedError&) {
        // InterruptedError is caught ahead of the general handler, so a stop by the user is logged
        // as information and not as a critical failure.
        logger().info("{}", stopped_text("sign-in"));
        return json{{"ok", false}, {"stopped", true}, {"error", stopped_text("sign-in")}};
    } catch (...) {
        const TaskFailure failure = describe_failure("sign-in", std::current_exception());
        Logger(TASK_OUTCOME_LOGGER).critical("CRITICAL [sign-in]: {} (Details: {})", failure.sentence, failure.details);
        return json{{"ok", false}, {"error", failure.sentence}, {"details", failure.details}};
    }
    try {
        const fs::path database = resolve_database_path(database_text);
        // An existing file just gets the new token; a missing one is created by a task, which gets
        // the same token.
        if (fs::exists(database)) {
            OutputCapture capture(runner_.queues(), runner_.console());
            run_with_ssl_fallback("database re-authorization", first_choice, [&](bool ssl) {
                run_with_cli_context([&] { calls_.reauth(database, request, token, ssl); });
            });
            put_log_line(fmt::format("INFO: token refreshed in DB: {}", database.string()));
        } else {
            // Signing in on a new install is the one step that also makes the
            // backup file: no second sign-in for "Create backup file".
            put_log_line(fmt::format("INFO: token acquired; creating the backup file {}.", database.string()));
            // The task starts and the call returns, so "creating" tells the page that the work has
            // begun, not that the file exists. With force off, creation does not ask to replace a
            // file.
            start_init_db(database, request, first_choice, token, false);
            return json{{"ok", true}, {"creating", true}};
        }
    } catch (...) {
        // The sign-in worked; a database that does not take the token
        // (another user's, say) is left as it is.
    }
    return ok();
}

json Api::init_db(const json& argument) {
    logger().info("init_db called");
    const json& options = options_map(argument);
    start_init_db(resolve_database_path(database_option(options)), sign_in_request(options), first_ssl_choice(options),
                  option_optional_text(options, "token"), option_flag(options, "force", false));
    return ok();
}

// Shared by init_db and authorize. The one difference that matters is given_token: authorize
// passes the token it has just obtained, and without one the task signs in by itself.
void Api::start_init_db(const fs::path& database, const SignInRequest& request, bool first_choice,
                        const std::optional<std::string>& given_token, bool force) {
    // Everything is captured by value because the parameters are references that may be gone when
    // the task runs. The Api is captured by pointer and has to outlive the task.
    runner_.start("init-db", [this, request, first_choice, database, given_token, force](const StopToken& stop) {
        // Signing in comes before the hold on the database, so other work on that file does not
        // wait while the user signs in.
        const std::string token = given_token ? *given_token
                                              : sign_in("authorization for database initialization", first_choice,
                                                        request, stop);
        // Has to stay a named local: its lifetime covers the initialization, including a second
        // attempt with the other certificate store.
        const auto held = database_locks_.hold(database, stop);
        run_with_ssl_fallback("database initialization", first_choice, [&](bool ssl) {
            run_with_cli_context([&] { calls_.init_db(database, request, token, force, ssl, stop); });
        });
    });
}

// Turns the page's options into sync arguments and starts the task. Bad options throw here, before
// a task exists, so the page hears of them in the answer to its call.
json Api::sync(const json& argument) {
    logger().info("sync called");
    const json& options = options_map(argument);
    // The desktop defaults come first; each option below passes the current value as its fallback,
    // so a field the page leaves out keeps its default.
    app::SyncArgs args = desktop_sync_args(resolve_database_path(database_option(options)));
    args.token = option_optional_text(options, "token");
    // A token given as "token" wins over "token_one_off".
    if (!args.token) args.token = option_optional_text(options, "token_one_off");
    args.max_chunk_results =
        option_int_in(options, "max_chunk_results", args.max_chunk_results, app::MAX_CHUNK_RESULTS_RANGE);
    args.max_download_workers =
        option_int_in(options, "max_download_workers", args.max_download_workers, app::MAX_DOWNLOAD_WORKERS_RANGE);
    args.download_cache_memory_limit = option_int_in(options, "download_cache_memory_limit",
                                                     args.download_cache_memory_limit,
                                                     app::DOWNLOAD_CACHE_MEMORY_LIMIT_RANGE);
    args.connection.network_retry_count = option_int_in(options, "network_retry_count",
                                                        args.connection.network_retry_count,
                                                        app::NETWORK_RETRY_COUNT_RANGE);
    args.include_tasks = option_flag(options, "include_tasks", args.include_tasks);
    read_unattended_limits(options, false, args);
    const bool first_choice = first_ssl_choice(options);

    // The capture copies args and first_choice, so the task does not depend on the request's JSON
    // after the reply.
    runner_.start("sync", [=, this](const StopToken& stop) {
        // The wait for the database comes before the recorded part, so the history's record covers
        // the sync and not the queueing.
        const auto held = database_locks_.hold(args.database, stop);
        record_sync_outcome(history_, args.database, [&] {
            // Declared outside the callbacks, which return nothing, so that the outcome can reach
            // record_sync_outcome.
            sync::SyncOutcome outcome;
            run_with_ssl_fallback("sync", first_choice, [&](bool ssl) {
                run_with_cli_context([&] {
                    // The captured args are const in this lambda, and a second attempt must start
                    // from the same values, so an attempt gets a copy with its own certificate
                    // choice and the task's stop token.
                    app::SyncArgs attempt = args;
                    attempt.connection.use_system_ssl_ca = ssl;
                    attempt.stop = stop;
                    outcome = calls_.sync(attempt);
                });
            });
            return outcome;
        });
    });
    return ok();
}

namespace {

// The Markdown flavour of an export; an unknown name is refused rather than
// exported in a flavour the user did not choose.
markup::MarkdownFlavor markdown_flavor_option(const json& options) {
    const std::string name = option_text(options, "markdown_flavor", "plain");
    if (const auto flavor = markup::parse_markdown_flavor(name)) return *flavor;
    throw BridgeArgumentError(fmt::format("Option 'markdown_flavor' must be plain or gfm, not {}.", name));
}

// True for wiki links, false for relative ones. The match is exact: "Wiki" is refused, not read as
// either.
bool wiki_links_option(const json& options) {
    const std::string name = option_text(options, "markdown_links", "relative");
    if (name != "relative" && name != "wiki")
        throw BridgeArgumentError(fmt::format("Option 'markdown_links' must be relative or wiki, not {}.", name));
    return name == "wiki";
}

}  // namespace

// Reads the options and remembers the output folder on the calling thread, then exports in a task.
json Api::export_notes(const json& argument) {
    logger().info("export called");
    const json& options = options_map(argument);
    app::ExportArgs args;
    args.database = resolve_database_path(database_option(options));
    args.options.single_notes = option_flag(options, "single_notes", false);
    args.options.export_trash = option_flag(options, "include_trash", false);
    args.options.no_export_date = option_flag(options, "no_export_date", false);
    args.options.add_guid = option_flag(options, "add_guid", false);
    args.options.add_metadata = option_flag(options, "add_metadata", false);
    args.options.overwrite = option_flag(options, "overwrite", false);
    args.options.only_modified = option_flag(options, "only_modified", false);
    args.options.separate_attachments = option_flag(options, "separate_attachments", false);
    args.options.export_md = option_flag(options, "export_md", false);
    args.options.export_html = option_flag(options, "export_html", false);
    args.options.shared_permissions = option_flag(options, "shared_permissions", false);
    args.options.markdown_flavor = markdown_flavor_option(options);
    args.options.wiki_links = wiki_links_option(options);
    args.options.filter_notebooks = option_text_list(options, "notebooks");
    args.options.filter_tags = option_text_list(options, "tags");
    const std::string output_text = option_text(options, "output_path", "output");
    {
        // The folder is remembered before the task starts, so files of a running export can
        // already be found and opened. A folder already in the list is not added again and keeps
        // its place.
        std::lock_guard lock(export_folders_mutex_);
        if (fs::path folder = resolve_output_path(output_text);
            std::find(export_folders_.begin(), export_folders_.end(), folder) == export_folders_.end())
            export_folders_.push_back(std::move(folder));
    }

    // Mutable because the task completes its own copy of args with the target folder and the stop
    // token.
    runner_.start("export", [this, args, output_text](const StopToken& stop) mutable {
        args.options.target_dir = resolve_output_path(output_text);
        args.stop = stop;
        fs::create_directories(args.options.target_dir);
        {
            // The inner block ends the hold with the export; the history and settings are written
            // without keeping the database from others.
            const auto held = database_locks_.hold(args.database, stop);
            run_with_cli_context([&] { calls_.export_notes(args); });
        }
        try {
            history_.record_export(args.database, args.options.target_dir);
            // Stored absolute and without dot segments, so it means the same folder later. With
            // the data folder /u, "exports/../notes" is stored as "/u/notes".
            const std::string stored = fs::absolute(args.options.target_dir).lexically_normal().string();
            user_config_.update([&stored](json& settings) {
                settings["outputDir"] = stored;
                return true;
            });
        } catch (const std::exception&) {
            // The export is done; only the remembered folder is missing.
        }
    });
    return ok();
}

// Runs on the calling thread and returns the results in the reply, yet counts as an activity of
// the runner so that it has a stop token.
json Api::search_notes(const json& argument) {
    logger().debug("search_notes called");
    const json& options = options_map(argument);
    app::SearchArgs args;
    args.database = resolve_database_path(database_option(options));
    // The query is passed on as one entry, blanks included; splitting it is not done here.
    args.words = {option_text(options, "query", "")};
    args.notebooks = option_text_list(options, "notebooks");
    args.tags = option_text_list(options, "tags");
    args.include_trash = option_flag(options, "trash", false);
    args.limit = option_int_in(options, "limit", app::config_defaults::SEARCH_LIMIT, app::SEARCH_LIMIT_RANGE);
    try {
        std::vector<search::SearchResult> results;
        std::int64_t total = 0;
        {
            // Declared first and so destroyed last: the database hold, the capture and the task
            // name end before the activity does.
            const TaskRunner::Activity searching(runner_, "search");
            args.stop = searching.stop();
            TaskNameScope task_name("search");
            OutputCapture capture(runner_.queues(), runner_.console());
            const auto held = database_locks_.hold(args.database, args.stop);
            run_with_cli_context([&] {
                // With a limit of 50, 20 results mean 20 matches and need no second query. With 50
                // results there may be more, so count_matches is asked, up to the cap. Without
                // that function the total is just the number of results returned.
                results = calls_.find_notes(args);
                // A full page of results: say how many match in all.
                if (static_cast<std::int64_t>(results.size()) >= args.limit && calls_.count_matches)
                    total = calls_.count_matches(args, SEARCH_COUNT_CAP);
                else
                    total = static_cast<std::int64_t>(results.size());
            });
        }
        // Reached after the block above has ended, so the database is free while the results are
        // matched with the export folders. "total_capped" turns true once the total reaches the
        // cap.
        return json{{"ok", true},
                    {"results", search_result_list(results, export_folders())},
                    {"total", total},
                    {"total_capped", total >= SEARCH_COUNT_CAP}};
    } catch (const InterruptedError&) {
        return json{{"ok", false}, {"stopped", true}, {"error", stopped_text("search")}};
    } catch (const std::exception& e) {
        logger().warning("Search failed: {}", e.what());
        // Has to be called inside the handler, where current_exception still refers to the
        // failure.
        const TaskFailure described = describe_failure("search", std::current_exception());
        return json{{"ok", false}, {"error", described.sentence}, {"details", described.details}};
    }
}

// The name is the one the work was started under, such as "init-db", "sync" or "export". A name
// with nothing running gives an error reply, not an exception.
json Api::stop_task(const json& name) {
    const std::string& task = text_argument(name, "name");
    logger().info("stop_task called: {}", task);
    if (!runner_.stop(task)) return json{{"ok", false}, {"error", fmt::format("{} is not running.", task_title(task))}};
    return ok();
}

json Api::get_backup_status(const json& argument) {
    const json& options = options_map(argument);
    json status = history_.status(resolve_database_path(database_option(options)));
    status["ok"] = true;
    // Set before the scheduler is asked, so the page finds both keys even without a scheduler or
    // with the timer off. "interval" is added for an enabled timer.
    status["next_run_time"] = nullptr;
    status["scheduler_enabled"] = false;
    if (const std::shared_ptr<SchedulerCalls> scheduler = current_scheduler()) {
        const json timer = scheduler->get_scheduler_status();
        if (timer.value("ok", false) && timer.value("enabled", false)) {
            status["scheduler_enabled"] = true;
            status["next_run_time"] = timer.value("next_run_time", json());
            status["interval"] = timer.value("interval", json());
        }
    }
    // Read last, so the list of running tasks is as fresh as the reply can make it.
    status["running"] = runner_.running();
    return status;
}

// Describes the file at the chosen path, whether or not it exists: the times stay null when they
// are unknown.
json Api::describe_backup_file(const json& argument) {
    const fs::path database = resolve_database_path(database_option(options_map(argument)));
    const json status = history_.status(database);
    json last_sync = nullptr;
    // The status is const, and indexing a const null value by key throws, so the type is checked
    // first.
    if (status["last_success"].is_object()) last_sync = status["last_success"]["time"];
    std::error_code error;
    json modified = nullptr;
    // The overload with an error code leaves "modified" null for a missing file where the other
    // would throw. File times may count from another epoch than system times, so the age is
    // carried over: a file written 60 seconds before the file clock's now gets the system clock's
    // now minus 60 seconds.
    if (const auto when = fs::last_write_time(database, error); !error)
        modified = format_local_iso_datetime(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                when - fs::file_time_type::clock::now() + std::chrono::system_clock::now()),
            system_clock());
    return json{{"ok", true},
                {"database", database.string()},
                {"exists", status["exists"]},
                {"notes_count", status["notes_count"]},
                {"size_bytes", status["size_bytes"]},
                {"last_sync", last_sync},
                {"modified", modified},
                {"kept_as", storage::replaced_database_path(database).string()}};
}

json Api::save_consumer_key(const json& api_data) {
    const std::string& text = text_argument(api_data, "api_data");
    // Checks for a colon and nothing more: "a:b" passes and "ab" does not. An empty text skips the
    // check and is handed to the store as it is.
    if (!text.empty() && text.find(':') == std::string::npos)
        return failure("The consumer key must be written as key:secret.");
    try {
        return json{{"ok", true}, {"kept_in", consumer_key_.save(text)}};
    } catch (const std::exception& e) {
        return failure(describe_failure("settings", std::current_exception()).sentence);
    }
}

// Tells the page whether and where a key is kept, never the key itself. An empty place means that
// none is stored.
json Api::get_consumer_key() {
    const std::string where = consumer_key_.where();
    return json{{"ok", true}, {"stored", !where.empty()}, {"kept_in", where}};
}

json Api::running_tasks() { return json{{"ok", true}, {"tasks", runner_.running()}}; }

// Compares on the calling thread and not as a runner task, so the page waits for the reply. Bad
// options throw; a failed comparison is a reply with the error's own text.
json Api::verify_backup(const json& argument) {
    logger().info("verify_backup called");
    const json& options = options_map(argument);
    const fs::path database = resolve_database_path(database_option(options));
    app::ConnectionOptions connection;
    connection.network_retry_count = option_int_in(options, "network_retry_count", 5, app::NETWORK_RETRY_COUNT_RANGE);
    try {
        app::BackupComparison comparison;
        {
            // The capture covers the comparison alone; its block ends before the reply is built
            // from the result, which is therefore declared outside.
            OutputCapture capture(runner_.queues(), runner_.console());
            run_with_ssl_fallback("verify", first_ssl_choice(options), [&](bool ssl) {
                // The connection is shared by the attempts, so the certificate choice is set anew
                // in each.
                connection.use_system_ssl_ca = ssl;
                run_with_cli_context([&] { comparison = calls_.compare_backup(database, connection); });
            });
        }
        json result = app::comparison_json(comparison);
        result["ok"] = true;
        return result;
    } catch (const std::exception& e) {
        logger().warning("Verify failed: {}", e.what());
        return failure(e.what());
    }
}

json Api::open_folder(const json& folder_path) {
    try {
        fs::path folder = resolve_output_path(text_argument(folder_path, "folder_path"));
        // A folder that no export has made yet is created, so that the file manager has something
        // to show.
        fs::create_directories(folder);
        folder = fs::absolute(folder).lexically_normal();
        try {
            // Has its own handler because a failing opener calls for advice to the user, while a
            // bad argument or a folder that cannot be created is reported in its own words by the
            // outer one.
            calls_.run_command(opener_command(folder.string()));
        } catch (const LarkboxError& e) {
            // The opener's own failure says nothing a person can act on.
            logger().log_with_trace(LogLevel::error, "Failed to open folder", std::current_exception());
            return json{{"ok", false},
                        {"error", fmt::format("The file manager could not open {}; open the folder by hand, or "
                                              "check that a file manager is set up for this desktop.",
                                              folder.string())},
                        {"details", e.what()}};
        }
        return json{{"ok", true}, {"path", folder.string()}};
    } catch (const std::exception& e) {
        logger().log_with_trace(LogLevel::error, "Failed to open folder", std::current_exception());
        return failure(e.what());
    }
}

// The remembered folder from the settings comes first, then those used since the program started,
// newest first. The list may name a folder twice, since a finished export is in both places.
std::vector<fs::path> Api::export_folders() const {
    std::vector<fs::path> folders;
    if (const json stored = user_config_.read().value("outputDir", json()); stored.is_string())
        folders.push_back(resolve_output_path(stored.get<std::string>()));
    // Taken after the settings have been read, so the mutex is not held during that read.
    std::lock_guard lock(export_folders_mutex_);
    folders.insert(folders.end(), export_folders_.rbegin(), export_folders_.rend());
    return folders;
}

// The folders whose files the page may open: the user data folder and, for each export folder,
// those that export_file_folders names. They are made absolute first, as the check compares
// locations.
std::vector<fs::path> Api::openable_folders() const {
    std::vector<fs::path> folders = {user_data_dir_};
    for (const fs::path& folder : export_folders())
        for (fs::path& folder_of_files : export_file_folders(fs::absolute(folder)))
            folders.push_back(std::move(folder_of_files));
    return folders;
}

// Decides what may be handed to the system's opener and returns the address to use; whatever fits
// neither rule is refused by an exception, which open_external_url turns into a failure reply.
std::string Api::openable_address(const std::string& url) const {
    if (web_or_mail_url(url)) return url;
    if (const auto path = file_url_path(url)) {
        // The address is built again from the resolved path, so the opener gets the very location
        // that was checked and not the text the page sent.
        if (const auto inside = resolved_inside(*path, openable_folders())) return file_url(*inside);
        throw BridgeArgumentError(fmt::format(
            "Only files in the export folders or the application's folder can be opened, not {}.", path->string()));
    }
    throw BridgeArgumentError(fmt::format("Only web, mail and file addresses can be opened, not: {}", url));
}

json Api::open_external_url(const json& url) {
    try {
        const std::string address = openable_address(text_argument(url, "url"));
        try {
            // Caught apart from the refusals: here the address was accepted and the opener failed,
            // so the reply tells the user to open it by hand.
            calls_.run_command(opener_command(address));
        } catch (const LarkboxError& e) {
            logger().log_with_trace(LogLevel::error, "Failed to open external URL", std::current_exception());
            return json{{"ok", false},
                        {"error", fmt::format("The system could not open {}; open it by hand, or check that a web "
                                              "browser is set up for this desktop.",
                                              address)},
                        {"details", e.what()}};
        }
        return ok();
    } catch (const std::exception& e) {
        logger().log_with_trace(LogLevel::error, "Failed to open external URL", std::current_exception());
        return failure(e.what());
    }
}

json Api::scheduler_missing() const { return failure("Scheduled sync is not available in this build."); }

// Replaces the scheduler while calls may be under way: a caller that has fetched the old one holds
// a share in it, so it lives until that call ends.
void Api::set_scheduler(std::unique_ptr<SchedulerCalls> scheduler) {
    std::lock_guard lock(scheduler_mutex_);
    scheduler_ = std::move(scheduler);
}

// Returns a shared copy, so the mutex is held for the copy and not for the scheduler call that
// follows.
std::shared_ptr<SchedulerCalls> Api::current_scheduler() const {
    std::lock_guard lock(scheduler_mutex_);
    return scheduler_;
}

json Api::enable_scheduler(const json& options) {
    // Checked before looking for a scheduler, so malformed options are refused in either case.
    const json& checked = options_map(options);
    const std::shared_ptr<SchedulerCalls> scheduler = current_scheduler();
    return scheduler ? scheduler->enable_scheduler(checked) : scheduler_missing();
}

json Api::disable_scheduler() {
    const std::shared_ptr<SchedulerCalls> scheduler = current_scheduler();
    return scheduler ? scheduler->disable_scheduler() : scheduler_missing();
}

json Api::get_scheduler_status() {
    const std::shared_ptr<SchedulerCalls> scheduler = current_scheduler();
    return scheduler ? scheduler->get_scheduler_status() : scheduler_missing();
}

json Api::run_sync_now(const json& options) {
    const json& checked = options_map(options);
    const std::shared_ptr<SchedulerCalls> scheduler = current_scheduler();
    return scheduler ? scheduler->run_sync_now(checked) : scheduler_missing();
}

void Api::on_window_closing() {
    const std::shared_ptr<SchedulerCalls> scheduler = current_scheduler();
    if (scheduler) scheduler->on_window_closing();
}

// Call this before requests are served: setenv changes the environment of the whole process and
// must not run while another thread reads it, as sign_in_request does. Its last argument 0 keeps a
// value the user has already set. The provider captures this object, which has to outlive its use.
void Api::install_sign_in_hooks() {
    app::set_ota_provider([this](const std::string& delivery_hint) { return ask_page_for_code(delivery_hint); });
    ::setenv("LARKBOX_ALLOW_NON_TTY_AUTH", "1", 0);
}

// Asks for the one-time code in the page and waits for the answer. No page or a failing script
// gives an empty text, which the sign-in has to take as no code. A hint "by mail" makes the prompt
// read "Enter one-time code (by mail):".
std::string Api::ask_page_for_code(const std::string& delivery_hint) {
    const std::shared_ptr<PageScriptRunner> page = page_.get();
    if (!page) return {};
    std::string text = "Enter one-time code";
    if (!delivery_hint.empty()) text += fmt::format(" ({})", delivery_hint);
    text += ":";
    try {
        // The text goes through js_string_literal because the hint may contain quotes or
        // backslashes that would otherwise break the script.
        return page->evaluate_script("window.prompt(" + js_string_literal(text) + ")");
    } catch (const std::exception&) {
        return {};
    }
}

void Api::put_log_line(std::string line) { runner_.queues().log.put(std::move(line)); }

// A bare file name belongs to the user data folder; a path with a directory part is kept.
// "larkbox.db" lands in the data folder, while "backups/a.db" stays relative to the working
// directory.
fs::path Api::resolve_database_path(const std::string& database) const {
    const fs::path expanded = expand_user(database);
    if (!expanded.has_parent_path()) return user_data_dir_ / expanded;
    return expanded;
}

// Unlike a database path, a relative folder goes under the user data folder even when it has
// several parts: "backups/a" becomes a folder there.
fs::path Api::resolve_output_path(const std::string& folder) const {
    const fs::path expanded = expand_user(folder);
    if (expanded.is_relative()) return user_data_dir_ / expanded;
    return expanded;
}

// The options belong to the current thread, so this has to be called on the thread that does the
// work; the scope restores the previous ones even when the work throws. With verbose on, the
// default progress provider returns a stream that drops its text, which keeps bar redraws out of
// the captured output.
void Api::run_with_cli_context(const std::function<void()>& work) const {
    RunOptions options;
    options.quiet = false;
    options.verbose = true;
    RunOptionsScope run(options);
    work();
}

void Api::run_with_ssl_fallback(const std::string& action_name, bool use_system_ssl_ca,
                                const std::function<void(bool)>& runner) {
    // The namespace is spelled out because the plain name would find this method and not the free
    // function.
    desktop::run_with_ssl_fallback(action_name, use_system_ssl_ca, runner,
                                   [this](bool choice) { persist_ssl_mode(choice); });
}

// Remembers the certificate choice in the settings. It runs as part of an operation, so a failed
// write is logged and not thrown; otherwise it would turn a finished operation into a failed one.
void Api::persist_ssl_mode(bool use_system_ssl_ca) {
    try {
        user_config_.update([use_system_ssl_ca](json& settings) {
            settings["use_system_ssl_ca"] = use_system_ssl_ca;
            return true;
        });
    } catch (const std::exception& e) {
        // The operation itself worked; the next scheduled sync just tries the other store again.
        logger().warning("Cannot save 'Use system SSL CA': {}", e.what());
    }
}

}  // namespace larkbox::desktop
