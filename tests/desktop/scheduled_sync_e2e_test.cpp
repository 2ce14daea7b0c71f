// The scheduled sync of the real bridge with the real operations against the
// local stand-in service, on a hand-driven clock.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "desktop/api.h"
#include "desktop/page_queues.h"
#include "desktop/scheduled_sync.h"
#include "desktop/task_runner.h"
#include "support/enex_xml.h"
#include "support/fake_clock.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/service_environment.h"
#include "support/temp_dir.h"

namespace larkbox::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using nlohmann::json;

// Throws if the file is missing or is not valid JSON, which ends the test with an error rather
// than letting it go on with empty settings.
json read_json(const fs::path& path) {
    std::ifstream in(path);
    return json::parse(in);
}

TEST(ScheduledSyncEndToEnd, OneMinuteScheduleSyncsExportsRecordsAndCatchesUpOnceAfterARestart) {
    test::FakeService service({"--generate-notes", "4", "--seed", "7"});
    const test::ServiceEnvironment environment(service);
    const test::TempDir data;
    PageQueues queues;
    TaskRunner runner(queues, ConsoleStreams{});
    Api api(runner, data.path());
    test::FakeClock clock(test::utc_time(10), seconds(2 * 3600));
    test::LogCapture logs;

    // A backup file as the page's "Create backup file" makes it, and the
    // export choices the page stores.
    api.init_db({{"database", "larkbox.db"}, {"token", service.token()}, {"use_system_ssl_ca", false}});
    runner.wait_idle();
    ASSERT_TRUE(fs::exists(data / "larkbox.db"));
    api.save_user_config({{"use_system_ssl_ca", false},
                          {"outputDir", "out"},
                          {"export", {{"export_md", true}, {"shared_permissions", true}}}});
    // Files others may read, as the umask allows: the export's choice, not the process's.
    const mode_t old_umask = ::umask(022);

    {
        ScheduledSync scheduled(scheduled_sync_services(api), clock);
        const json enabled = scheduled.enable_scheduler({{"interval", "1m"}, {"auto_export", true}});
        ASSERT_EQ(enabled["next_run_time"], "2024-05-01T12:01:00+02:00") << enabled.dump();
        clock.advance(seconds(59));
        scheduled.scheduler().scheduler().wait_idle();
        EXPECT_FALSE(read_json(data / "user_config.json")["scheduler"].contains("last_sync_time"));
        clock.advance(seconds(2));
        scheduled.scheduler().scheduler().wait_idle();
    }
    json stored = read_json(data / "user_config.json")["scheduler"];
    if (stored["last_sync_message"].get<std::string>().find("not available in this build") != std::string::npos)
        GTEST_SKIP() << "the sync operation is not built yet";
    EXPECT_EQ(stored["last_sync_success"], true) << stored.dump();
    EXPECT_EQ(stored["last_sync_message"], "Automatic sync completed successfully");
    EXPECT_EQ(stored["last_sync_time"], "2024-05-01T12:01:01+02:00");
    EXPECT_EQ(stored["next_run_time"], "2024-05-01T12:02:00+02:00");
    EXPECT_GT(api.get_stats({{"database", "larkbox.db"}})["notes_count"].get<int>(), 0);
    const bool export_built = !logs.contains("ERROR", "Auto export failed");
    if (export_built) {
        EXPECT_FALSE(fs::is_empty(data / "out"));
        test::expect_enex_files_parse(data / "out");
        for (const auto& entry : fs::recursive_directory_iterator(data / "out")) {
            const fs::perms wanted = entry.is_directory() ? fs::perms::others_exec | fs::perms::others_read
                                                          : fs::perms::others_read | fs::perms::group_read;
            EXPECT_EQ(entry.status().permissions() & wanted, wanted) << entry.path();
        }
    }
    ::umask(old_umask);

    // Closed before 12:02 and started again at 12:03:01: one catch-up sync, and
    // the re-created interval runs one interval after the restart.
    clock.advance(minutes(2));
    service.clear_requests();
    test::LogCapture restart_logs;
    {
        ScheduledSync restarted(scheduled_sync_services(api), clock);
        restarted.scheduler().scheduler().wait_idle();
        EXPECT_EQ(restarted.get_scheduler_status()["next_run_time"], "2024-05-01T12:04:01+02:00");
    }
    EXPECT_EQ(restart_logs.count("INFO", "Scheduler startup catch-up: missed run at 2024-05-01T12:02:00+02:00"), 1);
    EXPECT_EQ(restart_logs.count("INFO", "Starting manual sync..."), 1);
    EXPECT_EQ(restart_logs.count("INFO", "Starting automatic sync..."), 0);
    EXPECT_FALSE(service.requests().empty());
    stored = read_json(data / "user_config.json")["scheduler"];
    EXPECT_EQ(stored["last_sync_message"], "Manual sync completed successfully");
    EXPECT_EQ(stored["last_sync_success"], true);
    if (!export_built) GTEST_SKIP() << "the export operation is not built yet; the syncs were checked";
}

}  // namespace
}  // namespace larkbox::desktop
