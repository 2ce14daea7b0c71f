/*
 * Translates the terms of a parsed query into the conditions the index can test, one per term and
 * in the same order. Dates are the intricate part: a written date or a word such as week-1 becomes
 * a local calendar day, and that day's local midnight becomes a moment in milliseconds. Values
 * that make no sense raise BadSearchTermError, with a message naming the term and what it takes.
 */
#include "search/query_conditions.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

namespace larkbox::search {

namespace {

using namespace std::chrono;
using storage::SearchCondition;
using storage::SearchField;

// The whole string must be one number that fits an int: empty text, 7x and overflowing values all
// give none.
std::optional<int> number(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<year_month_day> absolute_date(std::string_view value) {
    std::string digits;
    // Both spellings are reduced to eight digits, so 2024-01-31 is read as 20240131. Dashes in
    // other places leave a string that the digit check refuses.
    if (value.size() == 10 && value[4] == '-' && value[7] == '-')
        digits = std::string(value.substr(0, 4)) + std::string(value.substr(5, 2)) + std::string(value.substr(8, 2));
    else
        digits = std::string(value);
    if (digits.size() != 8 || !all_digits(digits)) return std::nullopt;
    // Dereferencing is sound because the digits were checked above and four of them always fit an
    // int. Impossible days such as 20240230 pass this step and are refused by ok().
    const year_month_day date{year(*number(digits.substr(0, 4))),
                              month(static_cast<unsigned>(*number(digits.substr(4, 2)))),
                              day(static_cast<unsigned>(*number(digits.substr(6, 2))))};
    if (!date.ok()) return std::nullopt;
    return date;
}

// Gives the first day of the named period. If today is Wednesday 15 May 2024, day-7 is 8 May, week
// is Sunday 12 May, week-1 is 5 May, month-2 is 1 March and year-1 is 1 January 2023. A minus with
// no number after it gives none.
std::optional<local_days> relative_date(std::string_view value, local_days today) {
    int back = 0;
    const std::size_t minus = value.find('-');
    if (minus != std::string_view::npos) {
        const auto count = number(value.substr(minus + 1));
        if (!count) return std::nullopt;
        back = *count;
        value = value.substr(0, minus);
    }
    const year_month_day date{today};
    if (value == "day") return today - days(back);
    // c_encoding counts from Sunday as 0, so taking it away lands on the Sunday that starts the
    // week.
    if (value == "week") return today - days(weekday(today).c_encoding()) - weeks(back);
    // The day is set to 1 before the months are taken off; from 31 May, three months back would
    // otherwise be 31 February, which does not exist.
    if (value == "month") return local_days(year_month_day(date.year(), date.month(), day(1)) - months(back));
    if (value == "year") return local_days(year_month_day(date.year() - years(back), January, day(1)));
    return std::nullopt;
}

std::string ascii_lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Being noreturn matters in condition_of, where the to-do case ends with this call and must not
// run on into the next case.
[[noreturn]] void bad_value(const QueryTerm& term, std::string_view name, std::string_view takes) {
    throw BadSearchTermError(
        fmt::format("The search term {}:{} is not understood: {} takes {}.", name, term.value, name, takes));
}

constexpr std::string_view DATE_VALUES =
    "a date (20240131 or 2024-01-31), or day, week, month or year, each with -N for as many before (day-7)";

SearchCondition time_condition(const QueryTerm& term, std::string_view name, SearchField field, const Clock& clock,
                               bool star_allowed) {
    SearchCondition condition;
    condition.field = field;
    // The star asks whether the field is set at all, so no date is parsed. Where it is not
    // allowed, it fails below as a bad date.
    if (star_allowed && term.value == "*") {
        condition.kind = SearchCondition::Kind::is_set;
        return condition;
    }
    condition.kind = SearchCondition::Kind::time_from;
    try {
        condition.number = duration_cast<milliseconds>(date_value_start(term.value, clock).time_since_epoch()).count();
    } catch (const BadSearchTermError&) {
        // Replaces the plain date error with one that names the search term. The joined string is
        // a temporary that lives until this call ends, long enough for the message to be
        // formatted.
        bad_value(term, name, star_allowed ? std::string("* (any) or ") + std::string(DATE_VALUES) : DATE_VALUES);
    }
    return condition;
}

// A value that may end in `*` (a prefix) or be `*` alone (any).
SearchCondition listed(const QueryTerm& term, SearchCondition::Kind kind) {
    SearchCondition condition;
    condition.kind = kind;
    condition.prefix = term.value.ends_with('*');
    // For proj* this keeps proj as a prefix. For a lone star nothing but stars is found, npos + 1
    // wraps to 0 and the text is empty; the next line then drops the prefix mark, leaving empty
    // text to stand for any value.
    condition.text = condition.prefix ? term.value.substr(0, term.value.find_last_not_of('*') + 1) : term.value;
    if (condition.text.empty()) condition.prefix = false;
    return condition;
}

SearchCondition text_field(const QueryTerm& term, SearchField field) {
    SearchCondition condition = listed(term, SearchCondition::Kind::text_field);
    condition.field = field;
    return condition;
}

SearchCondition flag(std::int64_t bits) {
    SearchCondition condition;
    condition.kind = SearchCondition::Kind::flag;
    condition.number = bits;
    return condition;
}

SearchCondition condition_of(const QueryTerm& term, const Clock& clock) {
    switch (term.kind) {
        case TermKind::words: {
            SearchCondition condition;
            // The kind is left at its default here, unlike in the other cases.
            condition.text = fts_expression(term.words, term.in_title);
            return condition;
        }
        case TermKind::notebook: {
            SearchCondition condition;
            condition.kind = SearchCondition::Kind::notebook;
            condition.text = term.value;
            return condition;
        }
        case TermKind::tag: return listed(term, SearchCondition::Kind::tag);
        case TermKind::resource: return listed(term, SearchCondition::Kind::resource);
        case TermKind::created: return time_condition(term, "created", SearchField::created, clock, false);
        case TermKind::updated: return time_condition(term, "updated", SearchField::updated, clock, false);
        case TermKind::reminder_time:
            return time_condition(term, "reminderTime", SearchField::reminder_time, clock, true);
        case TermKind::reminder_done_time:
            return time_condition(term, "reminderDoneTime", SearchField::reminder_done_time, clock, true);
        // Tests only that the order is set; whatever value the term was given is not looked at.
        case TermKind::reminder_order: {
            SearchCondition condition;
            condition.kind = SearchCondition::Kind::is_set;
            condition.field = SearchField::reminder_order;
            return condition;
        }
        case TermKind::todo: {
            const std::string value = ascii_lowered(term.value);
            if (value == "true") return flag(storage::SEARCH_FLAG_DONE_TODO);
            if (value == "false") return flag(storage::SEARCH_FLAG_OPEN_TODO);
            if (value == "*") return flag(storage::SEARCH_FLAG_DONE_TODO | storage::SEARCH_FLAG_OPEN_TODO);
            bad_value(term, "todo", "true (a checked box), false (an unchecked one) or * (any)");
        }
        case TermKind::encryption: return flag(storage::SEARCH_FLAG_ENCRYPTED);
        case TermKind::source: return text_field(term, SearchField::source);
        case TermKind::author: return text_field(term, SearchField::author);
        case TermKind::source_url: return text_field(term, SearchField::source_url);
    }
    return {};
}

}  // namespace

TimePoint date_value_start(std::string_view value, const Clock& clock) {
    const TimePoint now = clock.now();
    // Adding the offset before rounding down gives the local day, not the UTC one: at 23:30 UTC on
    // 14 May with an offset of two hours, today is 15 May.
    const local_days today{floor<days>((now + clock.utc_offset(now)).time_since_epoch())};
    std::optional<local_days> date;
    if (const auto absolute = absolute_date(value))
        date = local_days(*absolute);
    else
        date = relative_date(ascii_lowered(value), today);
    if (!date) throw BadSearchTermError(fmt::format("{} is not a date", value));
    // Within the clock's range, which ends a few centuries either way: a date
    // before all notes or after them finds the same notes as this one.
    date = std::clamp(*date, local_days(year(1700) / January / 1), local_days(year(2200) / January / 1));
    // The local midnight as a moment: its offset is the one at that time.
    const TimePoint guess{date->time_since_epoch() - clock.utc_offset(now)};
    // The guess uses the present offset, which may differ from that date's because of daylight
    // saving. With +2 hours now and +1 in January, 20240115 is first guessed as 22:00 UTC on the
    // 14th; the offset at that moment then gives 23:00 UTC.
    return TimePoint{date->time_since_epoch() - clock.utc_offset(guess)};
}

std::vector<storage::SearchCondition> search_conditions(const SearchQuery& query, const Clock& clock) {
    std::vector<storage::SearchCondition> conditions;
    for (const QueryTerm& term : query.terms) {
        SearchCondition condition = condition_of(term, clock);
        // Negation is applied here for every kind of term, so condition_of need not deal with it.
        condition.negated = term.negated;
        conditions.push_back(std::move(condition));
    }
    return conditions;
}

}  // namespace larkbox::search
