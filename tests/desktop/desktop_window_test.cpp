// The real window under a virtual display, driven through WebKitGTK's own
// WebDriver, against the stand-in service.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/window_session.h"
#include "support/enex_xml.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (fs::exists(fs::path(folders.substr(start, end - start)) / program)) return true;
        start = end + 1;
    }
    return false;
}

const char* kLogText = "return document.querySelector('#log').innerText";

// Sets a form field as a person would, so the page's change handlers run.
const char* kSetField = R"js(
  const [name, value] = arguments;
  const input = document.querySelector(`[name="${name}"]`);
  if (input.type === 'checkbox') input.checked = value; else input.value = value;
  input.dispatchEvent(new Event('change', { bubbles: true }));
)js";

class DesktopWindowTest : public ::testing::Test {
protected:
    // Waits for the line in the page's log; fails on a CRITICAL line of the task.
    std::string wait_for_line(WebDriverSession& session, const std::string& task, const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        std::string log;
        while (std::chrono::steady_clock::now() < deadline) {
            log = session.execute(kLogText).get<std::string>();
            if (log.find(line) != std::string::npos) return log;
            if (log.find("CRITICAL [" + task + "]") != std::string::npos) return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return log;
    }

    void set_field(WebDriverSession& session, const std::string& name, const json& value) {
        session.execute(kSetField, json::array({name, value}));
    }
};

TEST_F(DesktopWindowTest, CreatesSyncsAndExportsFromThePageAndKeepsSettings) {
    if (!on_path("Xvfb") || !on_path("WebKitWebDriver"))
        GTEST_SKIP() << "Xvfb or WebKitWebDriver (Debian: xvfb, webkit2gtk-driver) is not installed";
    TempDir work;
    auto display = VirtualDisplay::start(work / "xvfb.log");
    if (!display) GTEST_SKIP() << "no X server could start (Xvfb failed, see its log)";

    FakeService service({"--generate-notes", "6", "--seed", "7"});
    std::map<std::string, std::string> env = {
        {"DISPLAY", display->name()},
        {"HOME", work.path().string()},
        {"XDG_DATA_HOME", (work / "data").string()},
        {"XDG_RUNTIME_DIR", work.path().string()},
        {"LARKBOX_GUI_LOG_LEVEL", "INFO"},
    };
    for (const auto& [name, value] : service.env())
        if (value) env[name] = *value;
    const std::string page_url = "file://" + (fs::path(LARKBOX_SOURCE_DIR) / "frontend/dist/index.html").string();
    const fs::path output = work / "exported";
    bool sync_built = false;

    {
        WebDriverSession session(LARKBOX_DESKTOP_BINARY, env, work / "driver.log");
        // The page as the program shows it, loaded once the session holds the view.
        session.navigate(page_url);
        EXPECT_EQ(session.execute("return document.title").get<std::string>(), "Larkbox");

        // The bridge answers bad calls with errors and the view stays on the page.
        const char* bad_call = "return window.larkbox.call(arguments[0], arguments[1]).then(() => 'resolved', e => e.message)";
        EXPECT_EQ(session.execute(bad_call, json::array({"no_such_method", nullptr})),
                  "Unknown bridge method: no_such_method");
        EXPECT_EQ(session.execute(bad_call, json::array({"sync", json::array({1})})),
                  "Option 'options' must be a map, got [1]");
        session.execute("location.href = 'ftp://127.0.0.1/elsewhere'");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(session.execute("return location.href"), page_url);

        set_field(session, "database", "e2e.db");
        set_field(session, "token", service.token());
        set_field(session, "output_path", output.string());
        set_field(session, "export_html", true);
        set_field(session, "export_md", true);
        session.click("#init-db");
        std::string log = wait_for_line(session, "init-db", "--- init-db completed ---");
        ASSERT_NE(log.find("--- init-db completed ---"), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(work / "data" / "LarkboxTool" / "e2e.db"));

        session.click("#sync");
        log = wait_for_line(session, "sync", "--- sync completed ---");
        sync_built = log.find("is not available in this build") == std::string::npos;
        if (sync_built) {
            ASSERT_NE(log.find("--- sync completed ---"), std::string::npos) << log;
            const std::string progress = session.execute("return document.querySelector('#progress-label').innerText");
            EXPECT_NE(progress.find("sync: "), std::string::npos) << progress;
            std::string notes = "0";
            for (int i = 0; i < 40 && notes == "0"; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                notes = session.execute("return document.querySelector('[data-stat=notes_count]').innerText");
            }
            EXPECT_NE(notes, "0") << "statistics after the sync";

            session.click("#export");
            log = wait_for_line(session, "export", "--- export completed ---");
            ASSERT_NE(log.find("--- export completed ---"), std::string::npos) << log;
            EXPECT_FALSE(fs::is_empty(output));
            test::expect_enex_files_parse(output);
        }

        std::ofstream(fs::path(LARKBOX_BUILD_DIR) / "desktop-window.png", std::ios::binary) << session.screenshot();
    }

    // The settings survive a restart of the program.
    WebDriverSession again(LARKBOX_DESKTOP_BINARY, env, work / "driver.log");
    again.navigate(page_url);
    std::string database;
    for (int i = 0; i < 40 && database != "e2e.db"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        database = again.execute("return document.querySelector('#database').value").get<std::string>();
    }
    EXPECT_EQ(database, "e2e.db");
    EXPECT_EQ(again.execute("return document.querySelector('#export_html').checked"), true);
    EXPECT_EQ(again.execute("return document.querySelector('#token').value"), "") << "a token must never be kept";
    if (!sync_built) GTEST_SKIP() << "sync and export are not built yet; init-db and the settings were checked";
}

}  // namespace
}  // namespace larkbox::test
