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
    const ProgressStream discarded = get_progress_output();
    ASSERT_NE(discarded, nullptr);
    // Nothing of what is drawn is kept: a bar over every note of a large
    // account would otherwise hold each line it drew.
    for (int i = 0; i < 1000; ++i) *discarded << format_progress_line(i, 1000);
    std::streambuf* buffer = discarded->rdbuf();
    EXPECT_TRUE(buffer == nullptr || buffer->pubseekoff(0, std::ios::cur, std::ios::out) <= 0);
}

}  // namespace
}  // namespace larkbox
