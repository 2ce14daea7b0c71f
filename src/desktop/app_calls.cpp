/*
 * Binds the operations that the bridge calls to the app library, turning the page's flat sign-in
 * request into the option structs the library takes. `real_app_calls` fills the table with lambdas
 * that build those structs through the helpers above it at each call. A sign-in goes out with the
 * user and password and returns a token; `init_db` and `reauth` then pass that token on instead.
 * Syncs, exports and searches arrive with their arguments already built, and `desktop_sync_args`
 * supplies the starting values for a sync.
 */
#include "desktop/app_calls.h"

#include "app/sign_in.h"
#include "desktop/system_opener.h"

namespace larkbox::desktop {

namespace {

// The token is absent for `get_auth_token`, which is there to obtain one, and present when
// `token_only` calls this.
app::SignInOptions sign_in_options(const SignInRequest& request, std::optional<std::string> token) {
    app::SignInOptions options;
    options.auth_user = request.user;
    options.auth_password = request.password;
    options.auth_oauth_port = request.oauth_port;
    options.auth_oauth_host = request.oauth_host;
    options.auth_token = std::move(token);
    options.custom_api_data = request.api_data;
    return options;
}

app::ConnectionOptions connection_options(const std::string& backend, int network_retry_count, bool use_system_ssl_ca) {
    app::ConnectionOptions options;
    options.backend = backend;
    options.network_retry_count = network_retry_count;
    options.use_system_ssl_ca = use_system_ssl_ca;
    return options;
}

// The operations get a token; the user name and password served only the sign-in.
app::SignInOptions token_only(const SignInRequest& request, const std::string& token) {
    // Everything is copied first and the two credentials are cleared after, so a field added to
    // `sign_in_options` reaches `init_db` and `reauth` too unless it is reset here.
    app::SignInOptions options = sign_in_options(request, token);
    options.auth_user.reset();
    options.auth_password.reset();
    return options;
}

}  // namespace

// A member added to `AppCalls` needs a binding here, since calling an empty std::function throws
// std::bad_function_call. The lambdas capture nothing, so the result can be copied and kept
// freely.
AppCalls real_app_calls() {
    AppCalls calls;
    calls.get_auth_token = [](const SignInRequest& request, bool use_system_ssl_ca, const StopToken& stop) {
        return app::get_auth_token(sign_in_options(request, std::nullopt),
                                   connection_options(request.backend, request.network_retry_count, use_system_ssl_ca),
                                   stop);
    };
    calls.init_db = [](const std::filesystem::path& database, const SignInRequest& request, const std::string& token,
                       bool force, bool use_system_ssl_ca, const StopToken& stop) {
        app::InitDbArgs args;
        args.database = database;
        args.sign_in = token_only(request, token);
        args.connection = connection_options(request.backend, request.network_retry_count, use_system_ssl_ca);
        args.force = force;
        args.stop = stop;
        app::init_db(args);
    };
    calls.reauth = [](const std::filesystem::path& database, const SignInRequest& request, const std::string& token,
                      bool use_system_ssl_ca) {
        app::ReauthArgs args;
        args.database = database;
        args.sign_in = token_only(request, token);
        args.connection = connection_options(request.backend, request.network_retry_count, use_system_ssl_ca);
        app::reauth(args);
    };
    calls.sync = [](const app::SyncArgs& args) { return app::sync(args); };
    calls.export_notes = [](const app::ExportArgs& args) { app::export_notes(args); };
    calls.find_notes = [](const app::SearchArgs& args) { return app::find_notes(args); };
    calls.count_matches = app::count_note_matches;
    calls.compare_backup = app::compare_backup;
    calls.run_command = run_command;
    return calls;
}

// Fields not set here keep the defaults of `SyncArgs`. Callers apply their own choices afterwards,
// as `read_unattended_limits` does for the give-up and rate-limit fields; doing it the other way
// round would lose them.
app::SyncArgs desktop_sync_args(const std::filesystem::path& database) {
    app::SyncArgs args;
    args.database = database;
    args.max_chunk_results = 50;
    args.max_download_workers = 4;
    args.download_cache_memory_limit = 256;
    args.connection.network_retry_count = 5;
    args.include_tasks = false;
    return args;
}

}  // namespace larkbox::desktop
