/*
 * Checks the conversion between time points and ISO date text in both directions, around one fixed
 * instant. The first test writes it at several offsets; the second reads many spellings, then
 * sends one value through both functions.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/iso_datetime.h"

namespace larkbox {
namespace {

using namespace std::chrono;

const TimePoint two_am_utc = sys_days(year(2024) / May / 1) + hours(2);

TEST(IsoDatetime, WritesTheOffsetAndAFractionOnlyWhenThereIsOne) {
    EXPECT_EQ(format_iso_datetime(two_am_utc, hours(2)), "2024-05-01T04:00:00+02:00");
    // The minus covers the hours and minutes together: 02:00 less 5:30 is 20:30 on the day before.
    EXPECT_EQ(format_iso_datetime(two_am_utc, -(hours(5) + minutes(30))), "2024-04-30T20:30:00-05:30");
    // The 789 extra nanoseconds are cut off, not rounded, or the fraction would end in 457.
    EXPECT_EQ(format_iso_datetime(two_am_utc + microseconds(123456) + nanoseconds(789), seconds(0)),
              "2024-05-01T02:00:00.123456+00:00");
    EXPECT_EQ(format_iso_datetime(two_am_utc + milliseconds(5), seconds(0)), "2024-05-01T02:00:00.005000+00:00");
}

TEST(IsoDatetime, ReadsOffsetsZuluAndNoOffsetAsUtc) {
    // A date alone means midnight UTC, two hours before the base instant. No value is expected for
    // impossible dates, hour 24, a bare sign, trailing text or an offset without a time.
    const struct {
        std::string text;
        std::optional<TimePoint> time;
    } cases[] = {
        {"2024-05-01T04:00:00+02:00", two_am_utc},
        {"2024-05-01T02:00:00Z", two_am_utc},
        {"2024-05-01T02:00:00", two_am_utc},
        {"2024-05-01 02:00", two_am_utc},
        {"2024-05-01T03:30:00.250+0130", two_am_utc + milliseconds(250)},
        {"2024-05-01", two_am_utc - hours(2)},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"2024-02-30T00:00:00", std::nullopt},
        {"2024-05-01T24:00:00", std::nullopt},
        {"2024-05-01T02:00:00+", std::nullopt},
        {"2024-05-01T02:00:00 trailing", std::nullopt},
        {"2024-05-01+02:00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_iso_datetime(c.text), c.time) << c.text;
    const TimePoint odd = two_am_utc + microseconds(42);
    EXPECT_EQ(parse_iso_datetime(format_iso_datetime(odd, -hours(3))), odd);
}

}  // namespace
}  // namespace larkbox
