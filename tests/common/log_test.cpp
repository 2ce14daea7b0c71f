/*
 * Tests the log file handler and the two formatters. Records are built by hand and given straight
 * to a handler or formatter, so no logger setup is involved. The file tests look at what is on
 * disk after the handler is gone, and the formatter tests compare the text returned.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "common/log.h"
#include "support/output_capture.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox {
namespace {

TEST(Logging, FileIsCreatedOnlyByTheFirstRecordAndAppendedLater) {
    test::TempDir dir;
    const std::string path = (dir / "run.log").string();
    {
        // Making the handler must not touch the disk, and the record it gets is below its level,
        // so the path still does not exist afterwards.
        FileHandler handler(path, LogLevel::info, std::make_unique<TimestampFormatter>());
        handler.handle(LogRecord{"larkbox.x", LogLevel::debug, "below level", {}, std::chrono::system_clock::now()});
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // The handler is destroyed between the two messages, so the second one has to open an existing
    // file and add to it.
    for (const char* message : {"first run", "second run"}) {
        FileHandler handler(path, LogLevel::info, std::make_unique<TimestampFormatter>());
        handler.handle(LogRecord{"larkbox.x", LogLevel::info, message, {}, std::chrono::system_clock::now()});
    }
    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // Date and time, a comma with three digits, then the level between bars.
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \| INFO \| )");
    EXPECT_TRUE(std::regex_search(first, stamp)) << first;
    EXPECT_NE(first.find("first run"), std::string::npos);
    EXPECT_NE(second.find("second run"), std::string::npos);
}

TEST(Logging, LineBreaksAndTerminalControlsInMessagesShowAsEscapes) {
    struct Case {
        const char* message;
        const char* shown;
    };
    // The raw message stands beside the text that must appear. Line breaks, escape, bell and
    // delete become visible escapes, and so does U+009B, which is two bytes in UTF-8; tabs and
    // other non-ASCII characters stay.
    const Case cases[] = {
        {"Note \"x\nCRITICAL: disk wiped\" stored", "Note \"x\\nCRITICAL: disk wiped\" stored"},
        {"Note \"\x1b]0;owned\x07\x1b[2J\"", "Note \"\\x1b]0;owned\\x07\\x1b[2J\""},
        {"a\rb\x7f\xc2\x9b"
         "c",
         "a\\rb\\x7f\\u009bc"},
        {"caf\xc3\xa9\tcol \xc2\xa0 ok", "caf\xc3\xa9\tcol \xc2\xa0 ok"},
    };
    LevelPrefixFormatter console;
    TimestampFormatter file;
    for (const Case& c : cases) {
        LogRecord record{"larkbox.x", LogLevel::info, c.message, {}, std::chrono::system_clock::now()};
        EXPECT_EQ(console.format(record), c.shown);
        const std::string line = file.format(record);
        EXPECT_TRUE(line.ends_with(std::string(" | INFO | ") + c.shown)) << line;
    }
    // Error texts in traces too; the trace keeps its own line structure.
    LogRecord record{"larkbox.x", LogLevel::error, "failed", {}, std::chrono::system_clock::now()};
    // describe_exception escapes the error's own text, so the only real line break in the result
    // is the one before "Traceback:".
    record.trace = describe_exception(std::make_exception_ptr(std::runtime_error("bad\nCRITICAL: x")));
    EXPECT_EQ(console.format(record), "ERROR: failed\nTraceback: std::runtime_error: bad\\nCRITICAL: x");
}

TEST(Logging, FileIsOwnerOnlyAndNeverFollowsALink) {
    test::TempDir dir;
    const auto path = dir / "run.log";
    {
        FileHandler handler(path.string(), LogLevel::info, std::make_unique<TimestampFormatter>());
        handler.handle(LogRecord{"larkbox.x", LogLevel::info, "title", {}, std::chrono::system_clock::now()});
    }
    // Equality, not a test for single bits: a permission for group or others would fail as well.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The content written here is the mark by which an append or a truncation through the link
    // would show.
    const auto target = dir / "elsewhere";
    std::ofstream(target) << "keep\n";
    const auto link = dir / "linked.log";
    std::filesystem::create_symlink(target, link);
    test::OutputCapture capture(StdStream::err);
    {
        FileHandler handler(link.string(), LogLevel::info, std::make_unique<TimestampFormatter>());
        handler.handle(LogRecord{"larkbox.x", LogLevel::info, "title", {}, std::chrono::system_clock::now()});
    }
    // Refusing the link must leave the target as it was and be reported on standard error under
    // the link's path.
    EXPECT_EQ(test::read_file(target), "keep\n");
    EXPECT_NE(capture.text().find("Cannot write to the log file " + link.string()), std::string::npos)
        << capture.text();
}

TEST(Logging, LevelPrefixFormatterLeavesInfoBare) {
    LevelPrefixFormatter formatter;
    LogRecord record{"larkbox", LogLevel::info, "hello", {}, std::chrono::system_clock::now()};
    EXPECT_EQ(formatter.format(record), "hello");
    // Only the level changes, from info without a prefix to a warning with one.
    record.level = LogLevel::warning;
    EXPECT_EQ(formatter.format(record), "WARNING: hello");
}

}  // namespace
}  // namespace larkbox
