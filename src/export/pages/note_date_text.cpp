/*
 * Picks the time that stands for a note and turns it into a UTC calendar date, with zero treated
 * like a missing time throughout.
 */
#include "export/pages/note_date_text.h"

#include <chrono>

#include <fmt/format.h>

namespace larkbox::exports {

std::int64_t note_created_ms(const evernote::edam::Note& note) {
    // A created time of 0 falls through, so created 0 with updated 5000 gives 5000.
    if (note.__isset.created && note.created != 0) return note.created;
    if (note.__isset.updated) return note.updated;
    return 0;
}

std::int64_t note_updated_ms(const evernote::edam::Note& note) {
    if (note.__isset.updated && note.updated != 0) return note.updated;
    return note_created_ms(note);
}

std::string format_note_date(std::int64_t milliseconds) {
    using namespace std::chrono;
    constexpr std::int64_t ms_per_day = 86'400'000;
    // Far beyond any calendar year; keeps the day count from overflowing.
    constexpr std::int64_t limit = ms_per_day * 4'000'000;
    if (milliseconds > limit || milliseconds < -limit) return "0000-00-00";
    std::int64_t days = milliseconds / ms_per_day;
    // Division rounds toward zero, so times before 1970 need one day less: -1 ms divides to day 0
    // with remainder -1, becomes day -1 and gives 1969-12-31.
    if (milliseconds % ms_per_day < 0) --days;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    const int year = static_cast<int>(date.year());
    if (year < 1 || year > 9999) return "0000-00-00";
    return fmt::format("{:04}-{:02}-{:02}", year, static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

}  // namespace larkbox::exports
