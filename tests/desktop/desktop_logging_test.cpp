/*
 * Tests how the desktop program picks its log level, log file, data folder and page address from
 * environment variables, and how the rotating log file behaves on disk. Each test works in its own
 * temporary folder, and those that change the environment do it through ScopedEnv. Tests that call
 * setup_logging change the shared LogRoot, so they end by configuring it again.
 */
#include "desktop/desktop_logging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "desktop/desktop_paths.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::desktop {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    // An empty optional removes the variable. The old value is copied into a string first, because
    // setenv may invalidate the pointer getenv returned.
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Undoes the changes newest first, so a name set twice ends with the value it had before the
    // first set.
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DesktopLoggingTest, ParsesLevelNames) {
    // Case and surrounding blanks do not matter; an unknown word or a number such as 15 gives
    // info.
    const std::vector<std::pair<const char*, LogLevel>> cases = {
        {" warning ", LogLevel::warning},
        {"WARN", LogLevel::warning},
        {"debug", LogLevel::debug},
        {"Fatal", LogLevel::critical},
        {"error", LogLevel::error},
        {"notset", LogLevel::notset},
        {"", LogLevel::info},
        {"loud", LogLevel::info},
        {"15", LogLevel::info},
    };
    for (const auto& [text, level] : cases) EXPECT_EQ(parse_log_level(text), level) << text;
}

TEST(DesktopLoggingTest, LevelFiltersQueueAndFileAndTheFileIsAnnounced) {
    test::TempDir dir;
    ScopedEnv env;
    env.set("LARKBOX_GUI_LOG_LEVEL", "warning");
    env.set("LARKBOX_GUI_LOG_FILE", (dir / "logs" / "gui.log").string());
    PageQueues queues;
    const auto log_file = setup_logging(queues, nullptr);
    ASSERT_EQ(log_file, dir / "logs" / "gui.log");

    const Logger logger = get_logger("desktop.test");
    logger.info("quiet info");
    logger.warning("loud warning");
    // The announcement of the log file is an INFO line, yet it reaches the queue at level warning,
    // while the logger's own info message is dropped.
    EXPECT_EQ(queues.log.take_all(),
              (std::vector<std::string>{"INFO: log file: " + log_file->string(), "WARNING: loud warning"}));
    const std::string text = test::read_file(*log_file);
    EXPECT_EQ(text.find("quiet info"), std::string::npos);
    EXPECT_NE(text.find(" | WARNING | larkbox.desktop.test | loud warning\n"), std::string::npos) << text;
    // LogRoot outlives this test but the local queues do not, so it is configured again before
    // they go.
    LogRoot::instance().configure(LogLevel::warning, {});
}

TEST(DesktopLoggingTest, LogFileFallsBackWhenItsFolderCannotBeMade) {
    test::TempDir dir;
    ScopedEnv env;
    // A regular file takes the folder's name, so creating the log folder fails and the path under
    // HOME is used.
    std::ofstream(dir / "blocker") << "a file where a folder should be";
    env.set("LARKBOX_GUI_LOG_FILE", (dir / "blocker" / "gui.log").string());
    env.set("HOME", dir.path().string());
    PageQueues queues;
    EXPECT_EQ(setup_logging(queues, nullptr), dir / ".larkbox" / "larkbox.log");
    LogRoot::instance().configure(LogLevel::warning, {});
}

TEST(DesktopLoggingTest, RotatingFileKeepsThreeOldCopies) {
    test::TempDir dir;
    const fs::path path = dir / "larkbox.log";
    RotatingFileHandler handler(path, LogLevel::info, 100);
    LogRecord record{"larkbox.t", LogLevel::info, std::string(40, 'x'), {}, std::chrono::system_clock::now()};
    // Twelve records of at least 40 bytes make 480 or more, beyond the 400 that four files of 100
    // can hold, so the oldest must be dropped.
    for (int i = 0; i < 12; ++i) handler.handle(record);
    for (const char* name : {"larkbox.log", "larkbox.log.1", "larkbox.log.2", "larkbox.log.3"}) {
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        EXPECT_LE(fs::file_size(dir / name), 100u) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "larkbox.log.4"));
}

bool owner_only(const fs::path& path) {
    // Any single permission bit for group or others makes this false; the owner's own bits are not
    // looked at.
    return (fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none;
}

TEST(DesktopLoggingTest, LogFilesAreOwnerOnlyAndNeverWrittenThroughALink) {
    test::TempDir dir;
    const LogRecord record{"larkbox.t", LogLevel::info, std::string(40, 'x'), {}, std::chrono::system_clock::now()};
    {
        RotatingFileHandler handler(dir / "larkbox.log", LogLevel::info, 100);
        // Three records exceed 100 bytes (3 x 40 = 120 at least), which forces a rotation, so the
        // renamed copy's permissions are checked too.
        for (int i = 0; i < 3; ++i) handler.handle(record);
    }
    for (const char* name : {"larkbox.log", "larkbox.log.1"}) {
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        EXPECT_TRUE(owner_only(dir / name)) << name;
    }

    std::ofstream(dir / "elsewhere") << "not a log\n";
    fs::create_symlink(dir / "elsewhere", dir / "linked.log");
    {
        RotatingFileHandler handler(dir / "linked.log", LogLevel::info);
        handler.handle(record);
    }
    // The link's target must keep its exact text; what becomes of the link itself is not checked.
    EXPECT_EQ(test::read_file(dir / "elsewhere"), "not a log\n");
}

TEST(DesktopPathsTest, FoldersAndPageAddress) {
    test::TempDir dir;
    ScopedEnv env;
    env.set("XDG_DATA_HOME", (dir / "xdg").string());
    env.set("HOME", dir.path().string());
    env.set("LARKBOX_GUI_LOG_FILE", "");
    env.set("LARKBOX_LOG_FILE", "~/logs/l.log");
    EXPECT_EQ(user_data_dir(), dir / "xdg" / "LarkboxTool");
    // Nothing else in this test creates the folder, so user_data_dir must have made it.
    EXPECT_TRUE(fs::is_directory(dir / "xdg" / "LarkboxTool"));
    EXPECT_EQ(default_log_file(), dir / "logs" / "l.log");
    env.set("XDG_DATA_HOME", "");
    EXPECT_EQ(user_data_dir(), dir / ".local" / "share" / "LarkboxTool");

    const fs::path packaged = dir / "package";
    const fs::path repo = dir / "my repo";
    // A value left in the developer's environment would win over both folders below.
    env.set("LARKBOX_WEBUI_DEV_URL", std::nullopt);
    // Neither folder exists yet: the repository's page is returned without being on disk, its
    // blank written as %20.
    EXPECT_EQ(default_frontend_url(packaged, repo),
              "file://" + dir.path().string() + "/my%20repo/frontend/dist/index.html");
    fs::create_directories(packaged / "frontend" / "dist");
    std::ofstream(packaged / "frontend" / "dist" / "index.html") << "<!doctype html>";
    EXPECT_EQ(default_frontend_url(packaged, repo), "file://" + (packaged / "frontend/dist/index.html").string());
    // The variable wins even though the packaged page now exists, and its value comes back
    // unchanged.
    env.set("LARKBOX_WEBUI_DEV_URL", "http://127.0.0.1:5173/");
    EXPECT_EQ(default_frontend_url(packaged, repo), "http://127.0.0.1:5173/");
}

}  // namespace
}  // namespace larkbox::desktop
