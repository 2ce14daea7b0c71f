// Stop ends only the task it belongs to: the real bridge and operations
// against the local stand-in service, with a sync held on the service side
// and an export waiting for the same backup file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/api.h"
#include "desktop/page_queues.h"
#include "desktop/task_runner.h"
#include "support/enex_xml.h"
#include "support/fake_service.h"
#include "support/service_environment.h"
#include "support/temp_dir.h"

namespace larkbox::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Waits for the condition, a bounded number of times; true once it holds.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The page's log as the pump would have sent it so far.
class PageLog {
public:
    explicit PageLog(PageQueues& queues) : queues_(queues) {}

    bool has(const std::string& line) {
        for (std::string& taken : queues_.log.take_all()) lines_.push_back(std::move(taken));
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    // Lines so far are not looked at again.
    void forget() {
        has("");
        lines_.clear();
    }
    std::string text() const {
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all;
    }

private:
    PageQueues& queues_;
    std::vector<std::string> lines_;
};

bool call_held(const test::FakeService& service) {
    for (const json& request : service.requests())
        if (request.value("fault", "") == "held") return true;
    return false;
}

// A sync whose downloads the service holds and an export of the same file,
// which waits for the sync: Stop on either card ends that task alone, and
// the other one runs to its normal end.
TEST(TaskStopEndToEnd, StopEndsOnlyItsOwnTaskAndTheOtherEndsAsUsual) {
    struct Case {
        const char* stopped;
        const char* goes_on;
    };
    for (const Case& c : {Case{"export", "sync"}, Case{"sync", "export"}}) {
        SCOPED_TRACE(std::string("Stop on ") + c.stopped);
        test::FakeService service({"--generate-notes", "4", "--seed", "3"});
        const test::ServiceEnvironment environment(service);
        const test::TempDir data;
        PageQueues queues;
        TaskRunner runner(queues, ConsoleStreams{});
        Api api(runner, data.path());
        PageLog log(queues);
        const json database = {{"database", "larkbox.db"}, {"use_system_ssl_ca", false}};

        api.init_db({{"database", "larkbox.db"}, {"token", service.token()}, {"use_system_ssl_ca", false}});
        runner.wait_idle();
        api.sync(database);
        runner.wait_idle();
        ASSERT_TRUE(log.has("--- sync completed ---")) << log.text();
        log.forget();
        const json stored_before = api.get_stats(database)["notes_count"];
        // New notes for the next sync, whose downloads the service holds.
        service.edit({{"action", "add"}, {"kind", "note"}, {"count", 3}, {"seed", 9}});
        service.set_faults(R"({"hold": "getNote"})");

        api.sync(database);
        ASSERT_TRUE(eventually([&] { return call_held(service); })) << "the sync never reached its downloads";
        api.export_notes({{"database", "larkbox.db"}, {"output_path", "out"}});
        ASSERT_EQ(runner.running(), (std::vector<std::string>{"export", "sync"}));

        EXPECT_EQ(api.stop_task(c.stopped)["ok"], true);
        ASSERT_TRUE(eventually([&] { return log.has(fmt::format("--- {} stopped ---", c.stopped)); }))
            << log.text();
        // Stopping the export leaves the sync held, still running.
        if (std::string(c.stopped) == "export") {
            EXPECT_EQ(runner.running(), (std::vector<std::string>{"sync"}));
        }
        service.set_faults("{}");
        runner.wait_idle();

        EXPECT_TRUE(log.has(fmt::format("--- {} completed ---", c.goes_on))) << log.text();
        EXPECT_FALSE(log.has(fmt::format("--- {} stopped ---", c.goes_on))) << log.text();
        const json status = api.history().status(data / "larkbox.db");
        const json stats = api.get_stats(database);
        if (std::string(c.goes_on) == "sync") {
            EXPECT_EQ(status["last_attempt"]["outcome"], "succeeded") << status.dump();
            EXPECT_EQ(stats["notes_count"], stored_before.get<int>() + 3) << "the sync stored every note";
            EXPECT_FALSE(fs::exists(data / "out") && !fs::is_empty(data / "out")) << "the stopped export wrote";
        } else {
            EXPECT_EQ(status["last_attempt"]["outcome"], "stopped") << status.dump();
            EXPECT_EQ(stats["notes_count"], stored_before) << "the stopped sync stored none of the held notes";
            ASSERT_TRUE(fs::exists(data / "out"));
            EXPECT_FALSE(fs::is_empty(data / "out"));
            test::expect_enex_files_parse(data / "out");
        }
    }
}

}  // namespace
}  // namespace larkbox::desktop
