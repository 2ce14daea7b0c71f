/*
 * Signs in through the browser: the authorization address is printed and opened, and a local
 * callback handler then waits for the token. It also keeps the process-wide provider of one-time
 * codes. set_ota_provider fills that slot and prompt_ota reads it, both under the slot's mutex,
 * and the terminal is asked only when no provider is installed.
 */
#include "app/sign_in_oauth.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "app/consumer_keys.h"
#include "app/prompt.h"
#include "common/errors.h"
#include "common/output.h"
#include "common/terminal.h"
#include "service/oauth_callback_server.h"

extern char** environ;

namespace larkbox::app {

namespace {

struct ProviderSlot {
    std::mutex mutex;
    OtaProvider provider;
};

// A static inside the function is created on first use, and the language makes that safe when
// several threads arrive together.
ProviderSlot& ota_slot() {
    static ProviderSlot slot;
    return slot;
}

}  // namespace

void set_ota_provider(OtaProvider provider) {
    std::lock_guard lock(ota_slot().mutex);
    ota_slot().provider = std::move(provider);
}

std::string prompt_ota(const std::string& delivery_hint) {
    // The provider is copied under the lock but called after its release. It may take long to
    // answer or install another provider itself, and with the mutex still held that second step
    // would deadlock.
    OtaProvider provider;
    {
        std::lock_guard lock(ota_slot().mutex);
        provider = ota_slot().provider;
    }
    if (provider) return provider(delivery_hint);
    // Reached only without a provider, so a program without a terminal can still supply codes
    // through one.
    if (!is_output_to_terminal())
        throw ProgramTerminatedError(
            "Two-factor authentication requires user input! Set LARKBOX_ALLOW_NON_TTY_AUTH=1 and provide an OTA "
            "provider.");
    std::string text = "Enter one-time code";
    if (!delivery_hint.empty()) text += " (" + delivery_hint + ")";
    return prompt_line(text);
}

bool non_tty_auth_allowed() {
    const char* value = std::getenv("LARKBOX_ALLOW_NON_TTY_AUTH");
    if (!value) return false;
    std::string lower(value);
    // tolower is undefined for negative values, so the parameter is unsigned char and bytes above
    // 127 arrive as positive numbers.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "1" || lower == "on" || lower == "yes" || lower == "true";
}

service::EvernoteOAuthClient get_oauth_client(const std::string& backend,
                                              const std::optional<std::string>& custom_api_data) {
    auto [key, secret] = get_api_data(backend, custom_api_data);
    return service::EvernoteOAuthClient(backend, std::move(key), std::move(secret));
}

void open_in_browser(const std::string& url) {
    // $BROWSER names the user's choice of browser, as on other Unix tools;
    // otherwise the desktop's opener decides.
    const char* chosen = std::getenv("BROWSER");
    std::string program = chosen && *chosen ? std::string(chosen) : std::string("xdg-open");
    // The variable may list several browsers separated by colons and only the first is used:
    // "firefox:chromium" gives "firefox". Without a colon, find returns npos and the whole name
    // stays.
    program = program.substr(0, program.find(':'));
    // No shell: the address reaches the browser as one argument, as data.
    std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The browser gets /dev/null for its three standard streams, so it neither reads the user's
    // typing nor mixes its messages into this program's output.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks the name up in PATH and returns zero on success. A failure is passed
    // over, because the address has already been printed.
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        // The browser may live on; reap it whenever it ends.
        std::thread([pid] {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }).detach();
    }
    posix_spawn_file_actions_destroy(&actions);
}

std::string evernote_login_oauth(const std::string& backend, int oauth_port, const std::string& oauth_host,
                                 const std::optional<std::string>& custom_api_data, const StopToken& stop) {
    // Checked before a client or callback handler is created, so a run without a terminal ends at
    // once unless the environment variable allows it.
    if (!is_output_to_terminal() && !non_tty_auth_allowed())
        throw ProgramTerminatedError(
            "OAuth requires user input! Set LARKBOX_ALLOW_NON_TTY_AUTH=1 to allow non-tty OAuth.");
    service::EvernoteOAuthClient client = get_oauth_client(backend, custom_api_data);
    service::EvernoteOAuthCallbackHandler callback(client, oauth_port, oauth_host);
    const std::string url = callback.get_oauth_url();
    write_output(StdStream::out, "Opening authorization page...\n"
                                 "If it didn't open automatically, please copy this URL into your browser:\n" +
                                     url + "\n");
    // Flushed before the browser starts, so that the address is visible even if nothing opens and
    // the wait below begins.
    flush_output(StdStream::out);
    open_in_browser(url);
    try {
        // Only a declined authorization is translated; other errors from the wait reach the caller
        // as they are.
        return callback.wait_for_token(service::OAUTH_WAIT_LIMIT, stop_check_of(stop));
    } catch (const service::OAuthDeclinedError&) {
        throw ProgramTerminatedError("Authorization declined!");
    }
}

}  // namespace larkbox::app
