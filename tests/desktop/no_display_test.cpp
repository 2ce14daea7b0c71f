// The desktop program started where no window can open.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::test {
namespace {

namespace fs = std::filesystem;

TEST(DesktopWithoutDisplay, StopsAtOnceAndTouchesNothing) {
    TempDir home;
    const fs::path data = home / "data" / "LarkboxTool";
    fs::create_directories(data);
    // A schedule that would run a catch-up sync and an export at start.
    const std::string settings = nlohmann::json{{"scheduler",
                                                 {{"enabled", true},
                                                  {"interval", "6h"},
                                                  {"auto_export", true},
                                                  {"database", "missing.db"},
                                                  {"next_run_time", "2020-01-01T00:00:00+00:00"}}}}
                                     .dump(2);
    std::ofstream(data / "user_config.json") << settings;

    ProcessOptions options;
    options.env = {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"HOME", home.path().string()},
                   {"XDG_DATA_HOME", (home / "data").string()},
                   {"LARKBOX_GUI_LOG_FILE", std::nullopt},
                   {"LARKBOX_LOG_FILE", std::nullopt}};
    options.timeout = std::chrono::seconds(30);
    const ProcessResult result = run_process({LARKBOX_DESKTOP_BINARY}, options);

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("no display was found"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("catch-up"), std::string::npos) << result.err;
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        // GTK's own empty cache folder is not the program's doing.
        if (entry.path() == home / ".cache" && fs::is_empty(entry.path())) continue;
        files.push_back(entry.path().lexically_relative(home.path()).string());
    }
    EXPECT_EQ(files, (std::vector<std::string>{"data", "data/LarkboxTool", "data/LarkboxTool/user_config.json"}));
    EXPECT_EQ(read_file(data / "user_config.json"), settings);
}

}  // namespace
}  // namespace larkbox::test
