/*
 * Turns a five-field cron text into bit sets and searches them for the next matching minute.
 * FieldParser checks each field against its row in field_specs and marks the values it matches;
 * parse copies these into the fixed sets that matches_day and next_after read. As its last step
 * parse runs the search itself, so an expression that no date satisfies is refused there and not
 * when it is used. The search runs in local time, UTC plus the given offset, and converts its
 * result back.
 */
#include "schedule/cron_expression.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace larkbox::schedule {

namespace {

using namespace std::chrono;

// Both bounds are inclusive. `names` is null for a field that takes numbers only.
struct FieldSpec {
    const char* name;
    int low;
    int high;
    const std::array<const char*, 12>* names;  // value = index + first_name_value
    int first_name_value;
};

constexpr std::array<const char*, 12> month_names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};
// Seven names fill twelve places; the others are null, which the lookup in value() has to check
// for.
constexpr std::array<const char*, 12> weekday_names = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// The order is that of the fields in the text, and parse relies on it when it picks a result by
// index. The weekday runs to 7 so that both 0 and 7 can be written for Sunday.
const std::array<FieldSpec, 5> field_specs = {{
    {"minute", 0, 59, nullptr, 0},
    {"hour", 0, 23, nullptr, 0},
    {"day of month", 1, 31, nullptr, 0},
    {"month", 1, 12, &month_names, 1},
    {"day of week", 0, 7, &weekday_names, 0},
}};

// Eight years hold every month-day combination, 29 February included.
constexpr int search_days = 8 * 366;

// Empty parts are kept, so "1,,2" gives three and the empty one is reported as a missing value.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Runs of white space count as one separator, so no field is empty; parse depends on that when it
// reads a field's first character.
std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        const std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

class FieldParser {
public:
    explicit FieldParser(const FieldSpec& spec) : spec_(spec) {}

    // Bit v is set when value v matches.
    std::vector<bool> parse(std::string_view field) const {
        // One place more than the highest value lets a value be its own index, at the cost of an
        // unused place 0 in fields that start at 1.
        std::vector<bool> bits(static_cast<std::size_t>(spec_.high) + 1, false);
        for (std::string_view item : split(field, ',')) add_item(item, bits);
        return bits;
    }

private:
    [[noreturn]] void fail(std::string_view item, std::string_view why) const {
        throw CronSyntaxError(fmt::format("Invalid {} field '{}': {}", spec_.name, item, why));
    }

    // `item` is the whole list entry and serves only for the error message.
    int value(std::string_view text, std::string_view item) const {
        if (text.empty()) fail(item, "a value is missing");
        if (spec_.names != nullptr && std::isalpha(static_cast<unsigned char>(text[0]))) {
            for (std::size_t i = 0; i < spec_.names->size(); ++i) {
                const char* name = (*spec_.names)[i];
                // The length is tested before the comparison, which reads as many characters of
                // the name as the text has.
                if (name != nullptr && text.size() == 3 &&
                    std::equal(text.begin(), text.end(), name,
                               [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
                    return static_cast<int>(i) + spec_.first_name_value;
            }
            fail(item, fmt::format("unknown name '{}'", text));
        }
        int number = 0;
        for (char c : text) {
            if (!std::isdigit(static_cast<unsigned char>(c))) fail(item, fmt::format("'{}' is not a number", text));
            number = number * 10 + (c - '0');
            // Stopping here keeps a long run of digits from overflowing; a number this large fails
            // the range check below.
            if (number > 1000) break;
        }
        if (number < spec_.low || number > spec_.high)
            fail(item, fmt::format("{} is outside {}-{}", text, spec_.low, spec_.high));
        return number;
    }

    void add_item(std::string_view item, std::vector<bool>& bits) const {
        std::string_view range = item;
        int step = 1;
        bool stepped = false;
        if (const std::size_t slash = item.find('/'); slash != std::string_view::npos) {
            const std::string_view step_text = item.substr(slash + 1);
            step = 0;
            for (char c : step_text) {
                // The bound is tested before another digit is added, so the step cannot overflow.
                if (!std::isdigit(static_cast<unsigned char>(c)) || step > 1000) fail(item, "the step is not a number");
                step = step * 10 + (c - '0');
            }
            if (step_text.empty() || step < 1) fail(item, "the step must be at least 1");
            range = item.substr(0, slash);
            stepped = true;
        }
        int first = spec_.low;
        int last = spec_.high;
        if (range != "*") {
            const std::size_t dash = range.find('-');
            first = value(range.substr(0, dash), item);
            if (dash != std::string_view::npos)
                last = value(range.substr(dash + 1), item);
            else if (!stepped)
                last = first;
            // "fri-sun" is 5 to 0 and fails here; "fri-7" covers Friday to Sunday.
            if (first > last) fail(item, "the range runs backwards");
        }
        for (int v = first; v <= last; v += step) bits[static_cast<std::size_t>(v)] = true;
    }

    const FieldSpec& spec_;
};

template <std::size_t N>
std::bitset<N> to_bits(const std::vector<bool>& values) {
    std::bitset<N> bits;
    // Values from N on are dropped. The weekday set holds 0 to 6, so parse must copy a 7 to 0
    // before it calls this.
    for (std::size_t i = 0; i < N && i < values.size(); ++i) bits[i] = values[i];
    return bits;
}

}  // namespace

CronExpression CronExpression::parse(std::string_view text) {
    const std::vector<std::string_view> fields = split_fields(text);
    if (fields.size() != 5)
        throw CronSyntaxError(fmt::format("A cron expression has 5 fields, '{}' has {}", text, fields.size()));
    std::array<std::vector<bool>, 5> bits;
    for (std::size_t i = 0; i < 5; ++i) bits[i] = FieldParser(field_specs[i]).parse(fields[i]);
    if (bits[4][7]) bits[4][0] = true;  // 7 is Sunday as well

    CronExpression expression;
    expression.minutes_ = to_bits<60>(bits[0]);
    expression.hours_ = to_bits<24>(bits[1]);
    expression.days_of_month_ = to_bits<32>(bits[2]);
    expression.months_ = to_bits<13>(bits[3]);
    expression.days_of_week_ = to_bits<7>(bits[4]);
    expression.day_of_month_restricted_ = fields[2].front() != '*';
    expression.day_of_week_restricted_ = fields[4].front() != '*';
    // The search reads the sets and flags, so they must be filled in by now. "0 0 30 2 *" fails
    // here, as February has no 30th day.
    if (!expression.next_after(TimePoint{}, seconds::zero()))
        throw CronSyntaxError(fmt::format("The cron expression '{}' matches no date", text));
    return expression;
}

bool CronExpression::matches_day(year_month_day date) const {
    if (!months_[static_cast<unsigned>(date.month())]) return false;
    const bool by_month_day = days_of_month_[static_cast<unsigned>(date.day())];
    const bool by_weekday = days_of_week_[weekday(sys_days(date)).c_encoding()];
    // With both day fields restricted either may match: "0 0 13 * 5" runs on every 13th and every
    // Friday. Otherwise both must, which a plain "*" does on any day.
    if (day_of_month_restricted_ && day_of_week_restricted_) return by_month_day || by_weekday;
    return by_month_day && by_weekday;
}

std::optional<TimePoint> CronExpression::next_after(TimePoint after, seconds utc_offset) const {
    // The search starts at the next full minute: 10:30:00 and 10:30:20 both give 10:31. A result
    // passed back in therefore yields the following match, not itself.
    const auto first = floor<minutes>(after + utc_offset) + minutes(1);
    sys_days day = floor<days>(first);
    auto start_of_search = duration_cast<minutes>(first - day);
    // Only the first day starts part-way through; the loop step sets each later day's start to
    // midnight.
    for (int i = 0; i < search_days; ++i, day += days(1), start_of_search = minutes::zero()) {
        if (!matches_day(year_month_day(day))) continue;
        const hh_mm_ss<minutes> from{start_of_search};
        for (int h = static_cast<int>(from.hours().count()); h < 24; ++h) {
            if (!hours_[static_cast<std::size_t>(h)]) continue;
            // From 10:31, hour 10 is searched from minute 31 and hour 11 from minute 0.
            const int first_minute = h == from.hours().count() ? static_cast<int>(from.minutes().count()) : 0;
            for (int m = first_minute; m < 60; ++m)
                if (minutes_[static_cast<std::size_t>(m)]) return TimePoint(day + hours(h) + minutes(m) - utc_offset);
        }
    }
    return std::nullopt;
}

}  // namespace larkbox::schedule
