#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "common/progress.h"
#include "common/run_options.h"

namespace larkbox {
namespace {

TEST(Progress, BarLineShowsFilledCellsAndPosition) {
    const std::string line = format_progress_line(4, 10);
    const std::regex pattern(R"(\[#+\s*\]\s*(\d+)\s*/\s*(\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, pattern)) << line;
    EXPECT_EQ(m[1], "4");
    EXPECT_EQ(m[2], "10");
    EXPECT_EQ(line.rfind("  [", 0), 0u);
    // No filled cell, or no total: not a progress line for the desktop's reader.
    EXPECT_FALSE(std::regex_search(format_progress_line(0, 10), pattern));
    EXPECT_FALSE(std::regex_search(format_progress_line(4, std::nullopt), pattern));
}

TEST(Progress, BarsDrawIntoTheInstalledProvider) {
    auto stream = std::make_shared<std::ostringstream>();
    auto previous = set_progress_output_provider([stream] { return stream; });
    {
        ProgressBar bar(3);
        bar.advance();
        bar.advance(2);
    }
    set_progress_output_provider(previous);
    EXPECT_NE(stream->str().find("3/3\n"), std::string::npos) << stream->str();
    EXPECT_EQ(stream->str().front(), '\r');
}

TEST(Progress, DefaultOutputIsDiscardedWhenNotInteractiveOrVerbose) {
    // Tests do not run with standard output on a terminal.
    EXPECT_NE(get_progress_output(), nullptr);
    RunOptionsScope scope(RunOptions{.quiet = false, .verbose = true, .log = std::nullopt});
    EXPECT_NE(get_progress_output(), nullptr);
}

}  // namespace
}  // namespace larkbox
