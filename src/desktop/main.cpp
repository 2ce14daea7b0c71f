// larkbox-desktop: the window on the application's page.

#include <fcntl.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/large_blocks.h"
#include "common/output.h"
#include "desktop/api.h"
#include "desktop/desktop_logging.h"
#include "desktop/desktop_notification.h"
#include "desktop/desktop_paths.h"
#include "desktop/install_check.h"
#include "desktop/log_pump.h"
#include "desktop/scheduled_sync.h"
#include "desktop/task_runner.h"
#include "desktop/webview_window.h"

namespace {

using namespace larkbox;
using namespace larkbox::desktop;

// A stream of the process, when it has one (a program started from a
// desktop menu may have none).
std::shared_ptr<OutputSink> console_stream(int fd) { return ::fcntl(fd, F_GETFD) == -1 ? nullptr : make_fd_sink(fd); }

bool debug_requested() {
    const char* value = std::getenv("LARKBOX_GUI_DEBUG");
    if (!value) return false;
    std::string text(value);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text == "1" || text == "on" || text == "yes" || text == "true";
}

bool has_argument(int argc, char** argv, std::string_view wanted) {
    for (int i = 1; i < argc; ++i)
        if (wanted == argv[i]) return true;
    return false;
}

const char* const kUsage =
    "Usage: larkbox-desktop [--check | --version | --help]\n"
    "Opens the Larkbox window: sign in, create the backup file, sync, export and schedule syncs.\n"
    "  --check    print where the page, icon and CA list are found and exit (1 when one is missing)\n"
    "  --version  print the version and exit\n"
    "  --help     print this text and exit\n"
    "Environment: LARKBOX_WEBUI_DEV_URL, LARKBOX_GUI_LOG_LEVEL, LARKBOX_GUI_LOG_FILE, LARKBOX_GUI_DEBUG,\n"
    "LARKBOX_API_DATA.\n";

// The options that answer without opening a window; null when none was given.
std::optional<int> answer_without_window(int argc, char** argv) {
    if (has_argument(argc, argv, "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (has_argument(argc, argv, "--version")) {
        std::printf("larkbox-desktop, version %s\n", PROGRAM_VERSION);
        return 0;
    }
    if (has_argument(argc, argv, "--check")) {
        const InstallCheck check = check_installation(resource_root(), repo_root());
        std::fputs(check.report.c_str(), check.ok ? stdout : stderr);
        return check.ok ? 0 : 1;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    larkbox::release_large_blocks_to_system();
    if (const auto status = answer_without_window(argc, argv)) return *status;
    // Without a window there is nobody to show a sync to: touch nothing, not
    // even the log or the stored schedule.
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("larkbox-desktop could not open its window: no display was found. Start it from a desktop "
                   "session (DISPLAY or WAYLAND_DISPLAY must be set); the command line `larkbox` works without "
                   "one.\n",
                   stderr);
        return 1;
    }
    const ConsoleStreams console{console_stream(1), console_stream(2)};
    // Task threads and the log pump use these until the process ends.
    static PageQueues queues;
    setup_logging(queues, console.out);
    static TaskRunner runner(queues, console);
    static Api api(runner, user_data_dir());
    // Loads the stored schedule, which may start the timer and queue one catch-up sync.
    register_for_notifications();
    ScheduledSyncServices services = scheduled_sync_services(api);
    services.notify = send_desktop_notification;
    api.set_scheduler(std::make_unique<ScheduledSync>(std::move(services)));
    api.install_sign_in_hooks();

    WindowOptions options;
    options.title = "Larkbox tool";
    options.url = default_frontend_url(resource_root(), repo_root());
    options.width = 1020;
    options.height = 820;
    options.debug = debug_requested();
    options.automation = has_argument(argc, argv, "--automation");
    static const auto window = std::make_shared<WebViewWindow>(
        options, [](const std::string& method, const nlohmann::json& argument) { return api.call(method, argument); });
    if (const auto icon = icon_path(resource_root(), repo_root())) window->set_icon(*icon);
    api.page().set(window);
    window->on_closing([] { api.on_window_closing(); });
    window->run([console] { start_log_pump(queues, window, console.err); });

    // Task threads and the pump may still run: end without tearing down the
    // objects they use.
    std::fflush(nullptr);
    std::quick_exit(0);
}
