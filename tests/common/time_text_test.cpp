/*
 * Compares the text get_time_txt gives with a table of second counts, from zero to past a full
 * day.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/time_text.h"

namespace larkbox {
namespace {

TEST(TimeText, DurationsReadAsTimeOfDay) {
    // The hours wrap at a day: 25 * 3600 reads 01:00:00, just as 3600 does.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0:00"},     {7, "0:07"},        {59, "0:59"},       {60, "01:00"},           {125, "02:05"},
        {3599, "59:59"}, {3600, "01:00:00"}, {3661, "01:01:01"}, {25 * 3600, "01:00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(get_time_txt(seconds), text) << seconds;
}

}  // namespace
}  // namespace larkbox
