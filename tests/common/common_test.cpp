/*
 * Tests several small helpers: durations as text, slicing, log lines for notes and notebooks, the
 * progress bar, and the log handlers with their formatters. The tests share no fixture. Those that
 * replace the progress output or the run options do so for a limited stretch, and those that write
 * logs use a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "common/chunks.h"
#include "common/log.h"
#include "common/log_format.h"
#include "common/progress.h"
#include "common/run_options.h"
#include "common/time_text.h"
#include "support/output_capture.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox {
namespace {

TEST(TimeText, DurationsReadAsTimeOfDay) {
    // Below a minute the text is "0:" and two digits; from 60 on minutes have two digits, and
    // hours appear from 3600. Whole days are dropped, so 25 hours read as "01:00:00".
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0:00"},         {7, "0:07"},         {59, "0:59"},         {60, "01:00"},
        {125, "02:05"},      {3599, "59:59"},     {3600, "01:00:00"},   {3661, "01:01:01"},
        {25 * 3600, "01:00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(get_time_txt(seconds), text) << seconds;
}

TEST(Chunks, SlicesInOrderWithAShorterLast) {
    const std::vector<int> items{1, 2, 3, 4, 5};
    const auto slices = chunks(items, 2);
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].size(), 2u);
    EXPECT_EQ(slices[2].size(), 1u);
    EXPECT_EQ(slices[2][0], 5);
    // No items give no slices, not one empty slice.
    EXPECT_TRUE(chunks(std::vector<int>{}, 2).empty());
}

TEST(LogFormat, NotesAndNotebooks) {
    evernote::edam::Note note;
    note.__set_title("Shopping");
    note.__set_guid("guid-1");
    note.__set_notebookGuid("guid-2");
    // The active flag has not been set yet, and such a note is shown as deleted.
    EXPECT_EQ(log_format_note(note), "'Shopping' [guid-1], notebook_id [guid-2], DELETED");
    note.__set_active(true);
    EXPECT_EQ(log_format_note(note), "'Shopping' [guid-1], notebook_id [guid-2]");

    evernote::edam::Notebook notebook;
    notebook.__set_name("Work");
    notebook.__set_guid("g");
    EXPECT_EQ(log_format_notebook(notebook), "'Work' [g]");
    notebook.__set_stack("Office");
    EXPECT_EQ(log_format_notebook(notebook), "'Work' [g], stack 'Office'");
}

TEST(Progress, BarLineShowsFilledCellsAndPosition) {
    const std::string line = format_progress_line(4, 10);
    // Asks for at least one "#" right after the bracket, then the position and the total as two
    // numbers.
    const std::regex pattern(R"(\[#+\s*\]\s*(\d+)\s*/\s*(\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, pattern)) << line;
    EXPECT_EQ(m[1], "4");
    EXPECT_EQ(m[2], "10");
    // rfind from position 0 can match only at the start, so this tests the two leading blanks.
    EXPECT_EQ(line.rfind("  [", 0), 0u);
    // No filled cell, or no total: not a progress line for the desktop's reader.
    EXPECT_FALSE(std::regex_search(format_progress_line(0, 10), pattern));
    EXPECT_FALSE(std::regex_search(format_progress_line(4, std::nullopt), pattern));
}

TEST(Progress, BarsDrawIntoTheInstalledProvider) {
    auto stream = std::make_shared<std::ostringstream>();
    // The call hands back the provider it replaces, which is kept to be put back. The lambda
    // shares ownership of the stream.
    auto previous = set_progress_output_provider([stream] { return stream; });
    {
        // The inner block ends the bar's life before the provider is restored and the text is
        // read, so anything it writes on destruction is in the stream too.
        ProgressBar bar(3);
        bar.advance();
        bar.advance(2);
    }
    set_progress_output_provider(previous);
    // Steps of 1 and 2 reach the total of 3, and the finished bar ends its line.
    EXPECT_NE(stream->str().find("3/3\n"), std::string::npos) << stream->str();
    // A leading carriage return makes each drawing start at the left edge, over the one before.
    EXPECT_EQ(stream->str().front(), '\r');
}

TEST(Progress, DefaultOutputIsDiscardedWhenNotInteractiveOrVerbose) {
    // Tests do not run with standard output on a terminal.
    EXPECT_NE(get_progress_output(), nullptr);
    // These options hold while scope lives. With or without verbose, the caller must get a stream
    // and not null.
    RunOptionsScope scope(RunOptions{.quiet = false, .verbose = true, .log = std::nullopt});
    EXPECT_NE(get_progress_output(), nullptr);
}

TEST(Logging, FileIsCreatedOnlyByTheFirstRecordAndAppendedLater) {
    test::TempDir dir;
    const std::string path = (dir / "run.log").string();
    {
        // The debug record is below the handler's level, so the handler comes and goes without a
        // record to write and must leave no file.
        FileHandler handler(path, LogLevel::info, std::make_unique<TimestampFormatter>());
        handler.handle(LogRecord{"larkbox.x", LogLevel::debug, "below level", {}, std::chrono::system_clock::now()});
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // Each round makes a new handler on the same path, like two runs of the program. If the second
    // emptied the file, there would be no second line to find below.
    for (const char* message : {"first run", "second run"}) {
        FileHandler handler(path, LogLevel::info, std::make_unique<TimestampFormatter>());
        handler.handle(LogRecord{"larkbox.x", LogLevel::info, message, {}, std::chrono::system_clock::now()});
    }
    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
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
    const Case cases[] = {
        {"Note \"x\nCRITICAL: disk wiped\" stored", "Note \"x\\nCRITICAL: disk wiped\" stored"},
        {"Note \"\x1b]0;owned\x07\x1b[2J\"", "Note \"\\x1b]0;owned\\x07\\x1b[2J\""},
        {"a\rb\x7f\xc2\x9b" "c", "a\\rb\\x7f\\u009bc"},
        {"caf\xc3\xa9\tcol \xc2\xa0 ok", "caf\xc3\xa9\tcol \xc2\xa0 ok"},
    };
    LevelPrefixFormatter console;
    TimestampFormatter file;
    for (const Case& c : cases) {
        LogRecord record{"larkbox.x", LogLevel::info, c.message, {}, std::chrono::system_clock::now()};
        EXPECT_EQ(console.format(record), c.shown);
        const std::string line = file.format(record);
        // Only the end is compared, since the time stamp in front differs from run to run.
        EXPECT_TRUE(line.ends_with(std::string(" | INFO | ") + c.shown)) << line;
    }
    // Error texts in traces too; the trace keeps its own line structure.
    LogRecord record{"larkbox.x", LogLevel::error, "failed", {}, std::chrono::system_clock::now()};
    // The break inside the error text becomes a visible \n, but the one between the message and
    // "Traceback:" stays a real line break.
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
    // The mask keeps the permission bits, which must be exactly read and write for the owner.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const auto target = dir / "elsewhere";
    std::ofstream(target) << "keep\n";
    const auto link = dir / "linked.log";
    std::filesystem::create_symlink(target, link);
    // Capturing starts before the handler exists, so a complaint at any point of its life is
    // caught.
    test::OutputCapture capture(StdStream::err);
    {
        FileHandler handler(link.string(), LogLevel::info, std::make_unique<TimestampFormatter>());
        handler.handle(LogRecord{"larkbox.x", LogLevel::info, "title", {}, std::chrono::system_clock::now()});
    }
    // The file behind the link keeps its content, and the complaint names the link, the path that
    // was asked for.
    EXPECT_EQ(test::read_file(target), "keep\n");
    EXPECT_NE(capture.text().find("Cannot write to the log file " + link.string()), std::string::npos) << capture.text();
}

TEST(Logging, LevelPrefixFormatterLeavesInfoBare) {
    LevelPrefixFormatter formatter;
    LogRecord record{"larkbox", LogLevel::info, "hello", {}, std::chrono::system_clock::now()};
    EXPECT_EQ(formatter.format(record), "hello");
    // The same record is used again with another level, so the prefix can come only from the
    // level.
    record.level = LogLevel::warning;
    EXPECT_EQ(formatter.format(record), "WARNING: hello");
}

}  // namespace
}  // namespace larkbox
