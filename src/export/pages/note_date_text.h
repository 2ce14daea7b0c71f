#pragma once

#include <string>

#include "edam_types.h"

namespace larkbox::exports {

// The note's creation time (its update time when it has none, else 0) in
// milliseconds.
std::int64_t note_created_ms(const evernote::edam::Note& note);
// The note's update time (its creation time when it has none) in milliseconds.
std::int64_t note_updated_ms(const evernote::edam::Note& note);

// The UTC calendar date of a time in milliseconds as "YYYY-MM-DD";
// "0000-00-00" outside the years 1 to 9999.
std::string format_note_date(std::int64_t milliseconds);

}  // namespace larkbox::exports
