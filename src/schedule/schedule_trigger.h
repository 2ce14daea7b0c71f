#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/errors.h"
#include "schedule/cron_expression.h"

namespace larkbox::schedule {

// Decides when a repeating job runs.
class ScheduleTrigger {
public:
    virtual ~ScheduleTrigger() = default;
    // The first run time strictly after `after`, or nothing when none follows.
    virtual std::optional<TimePoint> next_fire_time(TimePoint after) const = 0;
};

// Every `period`, counted from `start`; the first run is one period after it.
class IntervalTrigger : public ScheduleTrigger {
public:
    IntervalTrigger(std::chrono::seconds period, TimePoint start);
    std::optional<TimePoint> next_fire_time(TimePoint after) const override;

private:
    std::chrono::seconds period_;
    TimePoint start_;
};

// At the minutes a cron expression matches in a fixed UTC offset.
class CronTrigger : public ScheduleTrigger {
public:
    CronTrigger(CronExpression expression, std::chrono::seconds utc_offset);
    std::optional<TimePoint> next_fire_time(TimePoint after) const override;

private:
    CronExpression expression_;
    std::chrono::seconds utc_offset_;
};

// The number in front of "h" or "m" of a schedule text is not a usable count.
class InvalidIntervalError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// Reads a schedule text as the user enters it: "6h" (every 6 hours), "30m"
// (every 30 minutes), "daily" (02:00 local time) or a five-field cron
// expression in local time; case and surrounding blanks do not matter. A
// cron text that is rejected falls back to every 6 hours with a warning; a
// text ending in "h" or "m" whose number is not a whole number from 1 to ten
// years' worth throws InvalidIntervalError. Interval schedules count from
// `now`; `utc_offset` is the local offset cron schedules use.
std::unique_ptr<ScheduleTrigger> parse_interval(std::string_view interval, TimePoint now,
                                                std::chrono::seconds utc_offset);

}  // namespace larkbox::schedule
