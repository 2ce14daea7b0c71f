/*
 * Builds the YAML block that opens a Markdown note, from its "---" line to the closing one. Free
 * text goes through a quoting step, times through a range check and then ISO formatting, and
 * coordinates through a number formatter that may decline a value. Title, tags and notebook are
 * written for every note; the other keys appear only when there is something to say. The note's
 * attributes are turned into lines by a function of their own, whose result has no "---" and is
 * placed just before the closing line.
 */
#include "export/pages/markdown_front_matter.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "common/utf8.h"

namespace larkbox::exports {

namespace {

// Characters a YAML reader refuses or takes for a line break when written as
// they are.
bool needs_escape(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF ||
           cp == 0xFFFE || cp == 0xFFFF;
}

// Callers check in_calendar_range first: from year 10000 on, the year would take more than four
// digits. Fractions of a second are dropped.
std::string iso_time(std::int64_t milliseconds) {
    using namespace std::chrono;
    const sys_seconds time{duration_cast<seconds>(std::chrono::milliseconds(milliseconds))};
    // Rounds down, not toward zero, so that the time of day is never negative before 1970: -1000
    // ms gives 1969-12-31T23:59:59Z.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

// Years 1 to 9999: the range ISO 8601 dates and YAML timestamps hold.
bool in_calendar_range(std::int64_t milliseconds) {
    constexpr std::int64_t first = -62135596800000;  // 0001-01-01
    constexpr std::int64_t last = 253402300799999;   // 9999-12-31 23:59:59.999
    return milliseconds >= first && milliseconds <= last;
}

// The shortest text that reads back as the same number, with the dot that
// YAML 1.1 readers need to take "1e-05" for a number; nothing for a value
// YAML writes otherwise (infinity, not a number).
std::optional<std::string> yaml_number(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    std::string text = fmt::format("{}", value);
    const std::size_t exponent = text.find('e');
    // 1e-05 becomes "1.0e-05", while 1.5e-07 already has its dot and stays.
    if (exponent != std::string::npos && text.find('.') == std::string::npos) text.insert(exponent, ".0");
    return text;
}

}  // namespace

std::string yaml_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        // An ill-formed byte gives U+FFFD.
        std::size_t next = at;
        // Moves `next` past the character read; the difference to `at` is its length in bytes,
        // which the branches below and the loop's step use.
        const char32_t cp = next_code_point(text, next, BadByte::replace);
        const std::size_t length = next - at;
        if (cp == '"' || cp == '\\') {
            out += '\\';
            // Both characters are ASCII, so the cast loses nothing.
            out += static_cast<char>(cp);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (needs_escape(cp)) {
            out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(cp));
        } else if (length == 1 && cp == REPLACEMENT_CHARACTER) {
            // A real U+FFFD takes three bytes in UTF-8, so a length of one means an ill-formed
            // byte. Copying it as the last branch does would put invalid UTF-8 into the page.
            append_utf8(out, REPLACEMENT_CHARACTER);
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

std::string front_matter_details(const evernote::edam::Note& note) {
    if (!note.__isset.attributes) return {};
    const evernote::edam::NoteAttributes& a = note.attributes;
    std::string yaml;
    if (a.__isset.author && !a.author.empty()) yaml += "author: " + yaml_quoted(a.author) + "\n";
    // A coordinate of 0 is written, since the set flag decides and not the value.
    for (const auto& [key, is_set, value] : {std::tuple{"latitude", a.__isset.latitude, a.latitude},
                                             std::tuple{"longitude", a.__isset.longitude, a.longitude},
                                             std::tuple{"altitude", a.__isset.altitude, a.altitude}})
        if (const auto number = is_set ? yaml_number(value) : std::nullopt)
            yaml += std::string(key) + ": " + *number + "\n";
    if (a.__isset.placeName && !a.placeName.empty()) yaml += "place_name: " + yaml_quoted(a.placeName) + "\n";
    if (a.__isset.reminderOrder) yaml += fmt::format("reminder_order: {}\n", a.reminderOrder);
    // Zero counts as a time here, unlike in created and updated below.
    if (a.__isset.reminderTime && in_calendar_range(a.reminderTime))
        yaml += "reminder_time: " + iso_time(a.reminderTime) + "\n";
    if (a.__isset.reminderDoneTime && in_calendar_range(a.reminderDoneTime))
        yaml += "reminder_done_time: " + iso_time(a.reminderDoneTime) + "\n";
    return yaml;
}

std::string markdown_front_matter(const evernote::edam::Note& note, const std::string& notebook_name,
                                  const std::optional<std::string>& notebook_stack, bool deleted) {
    std::string yaml = "---\n";
    yaml += "title: " + yaml_quoted(note.__isset.title && !note.title.empty() ? note.title : "Untitled") + "\n";
    // A time of 0 is taken as none, which keeps 1970-01-01 out of the block.
    if (note.__isset.created && note.created != 0 && in_calendar_range(note.created))
        yaml += "created: " + iso_time(note.created) + "\n";
    if (note.__isset.updated && note.updated != 0 && in_calendar_range(note.updated))
        yaml += "updated: " + iso_time(note.updated) + "\n";
    yaml += "tags: [";
    if (note.__isset.tagNames) {
        // Quoting keeps a tag such as "a, b" one entry of the list; without tags the line reads
        // "tags: []".
        for (std::size_t i = 0; i < note.tagNames.size(); ++i) yaml += (i ? ", " : "") + yaml_quoted(note.tagNames[i]);
    }
    yaml += "]\n";
    yaml += "notebook: " + yaml_quoted(notebook_name) + "\n";
    if (notebook_stack && !notebook_stack->empty()) yaml += "stack: " + yaml_quoted(*notebook_stack) + "\n";
    if (deleted) yaml += "deleted: true\n";
    if (note.__isset.attributes && note.attributes.__isset.sourceURL && !note.attributes.sourceURL.empty())
        yaml += "source_url: " + yaml_quoted(note.attributes.sourceURL) + "\n";
    return yaml + front_matter_details(note) + "---\n";
}

}  // namespace larkbox::exports
