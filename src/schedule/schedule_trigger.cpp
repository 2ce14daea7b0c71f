/*
 * Turns a schedule text into a trigger and works out when that trigger fires. parse_interval looks
 * at the last letter first, then for "daily", and tries the rest as a cron text. Triggers keep no
 * record of past runs: the next time follows from the time passed in, so a caller can step through
 * overdue times by feeding each result back.
 */
#include "schedule/schedule_trigger.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include <fmt/format.h>

#include "common/log.h"

namespace larkbox::schedule {

namespace {

using namespace std::chrono;

const Logger logger = get_logger("scheduler");

constexpr hours default_period{6};
// Longer periods than this are surely typing errors, and far longer ones
// would overflow the clock's arithmetic.
constexpr hours longest_period{24 * 366 * 10};

std::string trim(std::string_view text) {
    // std::isspace is undefined for negative values, which a plain char may hold for non-ASCII
    // bytes.
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The whole number before the unit letter, blanks around it allowed.
seconds read_count(std::string_view number_text, seconds unit, std::string_view unit_name) {
    const std::string text = trim(number_text);
    long long count = 0;
    // std::from_chars takes a minus sign but no plus, so a leading plus is skipped by hand.
    const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), count);
    if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size())
        throw InvalidIntervalError(fmt::format("'{}' is not a whole number of {}", text, unit_name));
    const bool negative = text.starts_with('-');
    // On overflow count stays 0, so that case is left to the check below; the sign test still
    // catches a huge negative number.
    if ((count < 1 && error != std::errc::result_out_of_range) || negative)
        throw InvalidIntervalError(fmt::format("The number of {} must be at least 1, not {}", unit_name, text));
    // Dividing the limit avoids overflow in the product: up to 87840 hours or 5270400 minutes
    // pass.
    if (error == std::errc::result_out_of_range || count > longest_period / unit)
        throw InvalidIntervalError(fmt::format("{} {} is longer than ten years", text, unit_name));
    return unit * count;
}

}  // namespace

IntervalTrigger::IntervalTrigger(seconds period, TimePoint start) : period_(period), start_(start) {}

std::optional<TimePoint> IntervalTrigger::next_fire_time(TimePoint after) const {
    if (after < start_) return start_ + period_;
    // Counted from start_, so late runs cause no drift. With start 10:00 and 6 hours, 15:59 gives
    // 16:00, and 16:00 itself gives 22:00. The period must not be zero; read_count ensures at
    // least one unit.
    const auto periods_passed = (after - start_) / period_;
    return start_ + period_ * (periods_passed + 1);
}

CronTrigger::CronTrigger(CronExpression expression, seconds utc_offset)
    : expression_(std::move(expression)), utc_offset_(utc_offset) {}

std::optional<TimePoint> CronTrigger::next_fire_time(TimePoint after) const {
    return expression_.next_after(after, utc_offset_);
}

std::unique_ptr<ScheduleTrigger> parse_interval(std::string_view interval, TimePoint now, seconds utc_offset) {
    const std::string text = lower(trim(interval));
    // No cron text is lost to the two suffix tests, as no three-letter day name ends in "h" or
    // "m". They stand outside the try, so a bad count reaches the caller instead of the fallback.
    if (text.ends_with('h'))
        return std::make_unique<IntervalTrigger>(
            read_count(std::string_view(text).substr(0, text.size() - 1), hours(1), "hours"), now);
    if (text.ends_with('m'))
        return std::make_unique<IntervalTrigger>(
            read_count(std::string_view(text).substr(0, text.size() - 1), minutes(1), "minutes"), now);
    if (text == "daily") return std::make_unique<CronTrigger>(CronExpression::parse("0 2 * * *"), utc_offset);
    try {
        return std::make_unique<CronTrigger>(CronExpression::parse(text), utc_offset);
    } catch (const CronSyntaxError&) {
        logger.warning("Invalid interval '{}', defaulting to 6h", text);
        return std::make_unique<IntervalTrigger>(default_period, now);
    }
}

}  // namespace larkbox::schedule
