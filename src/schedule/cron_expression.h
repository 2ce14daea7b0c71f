#pragma once

#include <bitset>
#include <chrono>
#include <optional>
#include <string_view>

#include "common/clock.h"
#include "common/errors.h"

namespace larkbox::schedule {

// A cron text that cannot be read or can never match.
class CronSyntaxError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// Five crontab fields: minute, hour, day of month, month, day of week. Each
// field is "*" or a comma list of values and ranges ("1-5"), any of them with
// a step ("*/6", "10-40/10"); months and days of the week also by their
// three-letter English names; day of week 0 and 7 are Sunday. As in the
// classic crontab, when both day fields are restricted a day matching either
// of them matches.
class CronExpression {
public:
    // Throws CronSyntaxError naming the field that is wrong.
    static CronExpression parse(std::string_view text);

    // The first whole minute strictly after `after` that matches, with the
    // fields read as local time at the given UTC offset.
    std::optional<TimePoint> next_after(TimePoint after, std::chrono::seconds utc_offset) const;

private:
    bool matches_day(std::chrono::year_month_day date) const;

    std::bitset<60> minutes_;
    std::bitset<24> hours_;
    std::bitset<32> days_of_month_;  // 1..31
    std::bitset<13> months_;         // 1..12
    std::bitset<7> days_of_week_;    // 0 = Sunday
    bool day_of_month_restricted_ = false;
    bool day_of_week_restricted_ = false;
};

}  // namespace larkbox::schedule
