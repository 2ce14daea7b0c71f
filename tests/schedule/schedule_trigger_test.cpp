/*
 * Checks what parse_interval makes of a schedule text by asking the resulting trigger for its fire
 * times. Three outcomes are kept apart: a valid text gives the expected times, a text that fails
 * as a cron expression gives a six-hour interval and a warning, and a bad count before h or m
 * throws. A fixed start time and offset make the results independent of the machine's clock and
 * time zone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/iso_datetime.h"
#include "schedule/schedule_trigger.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

namespace larkbox::schedule {
namespace {

using namespace std::chrono;
using test::utc_time;

constexpr seconds plus_two{2 * 3600};

// The first `count` fire times after `after`, written in UTC+02:00.
std::vector<std::string> fire_times(const ScheduleTrigger& trigger, TimePoint after, int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        const auto next = trigger.next_fire_time(after);
        // A trigger that has no further time ends the list early, and the shorter list then fails
        // the comparison.
        if (!next) break;
        texts.push_back(format_iso_datetime(*next, plus_two));
        // Each result is the starting point of the next question, so next_fire_time has to return
        // a time strictly after the one it is given.
        after = *next;
    }
    return texts;
}

TEST(ScheduleText, IntervalsDailyAndCronInTheLocalOffset) {
    // 12:17:30 local time on a Wednesday.
    const TimePoint now = utc_time(10, 17, 30);
    // Intervals count from now and keep its seconds, so 12h after 12:17:30 is 00:17:30, while cron
    // times fall on whole minutes. Blanks and letter case don't matter. With "0 0 13 * 5" the
    // Fridays 3 and 10 May come first, then Monday the 13th.
    const struct {
        std::string text;
        std::vector<std::string> fires;
    } cases[] = {
        {" 12H ", {"2024-05-02T00:17:30+02:00", "2024-05-02T12:17:30+02:00"}},
        {"30m", {"2024-05-01T12:47:30+02:00", "2024-05-01T13:17:30+02:00"}},
        {"6 h", {"2024-05-01T18:17:30+02:00"}},
        {"DAILY", {"2024-05-02T02:00:00+02:00", "2024-05-03T02:00:00+02:00"}},
        {"0 */6 * * *", {"2024-05-01T18:00:00+02:00", "2024-05-02T00:00:00+02:00", "2024-05-02T06:00:00+02:00"}},
        {"*/20 13 * * *",
         {"2024-05-01T13:00:00+02:00", "2024-05-01T13:20:00+02:00", "2024-05-01T13:40:00+02:00",
          "2024-05-02T13:00:00+02:00"}},
        {"30 9 * * mon-fri", {"2024-05-02T09:30:00+02:00", "2024-05-03T09:30:00+02:00", "2024-05-06T09:30:00+02:00"}},
        {"0 8 1,15 jun *", {"2024-06-01T08:00:00+02:00", "2024-06-15T08:00:00+02:00", "2025-06-01T08:00:00+02:00"}},
        // Both day fields restricted: either one matching is enough.
        {"0 0 13 * 5", {"2024-05-03T00:00:00+02:00", "2024-05-10T00:00:00+02:00", "2024-05-13T00:00:00+02:00"}},
        {"0 0 * * 7", {"2024-05-05T00:00:00+02:00"}},
        {"0 0 29 2 *", {"2028-02-29T00:00:00+02:00"}},
    };
    for (const auto& c : cases) {
        const auto trigger = parse_interval(c.text, now, plus_two);
        // The number of expected times also sets how many are asked for.
        EXPECT_EQ(fire_times(*trigger, now, static_cast<int>(c.fires.size())), c.fires) << c.text;
    }
}

TEST(ScheduleText, RejectedCronTextFallsBackToSixHoursWithAWarning) {
    const TimePoint now = utc_time(10);
    // "0 0 31 2 *" is in range field by field but matches no date, so it falls back like the
    // malformed texts.
    for (const std::string text :
         {"every hour", "61 * * * *", "0 0 31 2 *", "* * * *", "0 0 * * mon-", "*/0 * * * *"}) {
        test::LogCapture logs;
        const auto trigger = parse_interval(text, now, plus_two);
        // Six hours after 12:00 local time, which is 10:00 UTC.
        EXPECT_EQ(fire_times(*trigger, now, 1), std::vector<std::string>{"2024-05-01T18:00:00+02:00"}) << text;
        EXPECT_TRUE(logs.contains("WARNING", "Invalid interval '" + text + "', defaulting to 6h")) << text;
    }
}

// A text that ends in h or m is read as a count, and a bad count throws where a bad cron text
// would fall back. 100000h is about 11.4 years, and the 20-digit count, too big for 64 bits, has
// to give the same message.
TEST(ScheduleText, CountsThatAreNoWholeNumberFail) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"xh", "'x' is not a whole number of hours"},
        {"1.5h", "'1.5' is not a whole number of hours"},
        {"m", "'' is not a whole number of minutes"},
        {"0h", "must be at least 1"},
        {"-5m", "must be at least 1"},
        {"99999999999999999999h", "longer than ten years"},
        {"100000h", "longer than ten years"},
    };
    for (const auto& c : cases) {
        try {
            parse_interval(c.text, utc_time(10), plus_two);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const InvalidIntervalError& e) {
            // Looks for a part of the message, so the text around it may vary.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace larkbox::schedule
