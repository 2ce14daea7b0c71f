/*
 * Formats a duration in seconds, with its size choosing the shape; negative values count as zero.
 */
#include "common/time_text.h"

#include <fmt/format.h>

namespace larkbox {

std::string get_time_txt(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t hours = (seconds / 3600) % 24;
    const std::int64_t minutes = (seconds / 60) % 60;
    const std::int64_t secs = seconds % 60;
    // Tests the whole duration, not the wrapped hours: 90000 seconds is 25 hours and gives
    // "01:00:00".
    if (seconds >= 3600) return fmt::format("{:02}:{:02}:{:02}", hours, minutes, secs);
    if (seconds >= 60) return fmt::format("{:02}:{:02}", minutes, secs);
    return fmt::format("0:{:02}", secs);
}

}  // namespace larkbox
