#include "export/pages/markdown_front_matter.h"

#include <chrono>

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

std::string iso_time(std::int64_t milliseconds) {
    using namespace std::chrono;
    const sys_seconds time{duration_cast<seconds>(std::chrono::milliseconds(milliseconds))};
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

}  // namespace

std::string yaml_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        // An ill-formed byte gives U+FFFD.
        std::size_t next = at;
        const char32_t cp = next_code_point(text, next, BadByte::replace);
        const std::size_t length = next - at;
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (needs_escape(cp)) {
            out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(cp));
        } else if (length == 1 && cp == REPLACEMENT_CHARACTER) {
            append_utf8(out, REPLACEMENT_CHARACTER);
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

std::string markdown_front_matter(const evernote::edam::Note& note, const std::string& notebook_name,
                                  const std::optional<std::string>& notebook_stack, bool deleted) {
    std::string yaml = "---\n";
    yaml += "title: " + yaml_quoted(note.__isset.title && !note.title.empty() ? note.title : "Untitled") + "\n";
    if (note.__isset.created && note.created != 0 && in_calendar_range(note.created))
        yaml += "created: " + iso_time(note.created) + "\n";
    if (note.__isset.updated && note.updated != 0 && in_calendar_range(note.updated))
        yaml += "updated: " + iso_time(note.updated) + "\n";
    yaml += "tags: [";
    if (note.__isset.tagNames) {
        for (std::size_t i = 0; i < note.tagNames.size(); ++i) yaml += (i ? ", " : "") + yaml_quoted(note.tagNames[i]);
    }
    yaml += "]\n";
    yaml += "notebook: " + yaml_quoted(notebook_name) + "\n";
    if (notebook_stack && !notebook_stack->empty()) yaml += "stack: " + yaml_quoted(*notebook_stack) + "\n";
    if (deleted) yaml += "deleted: true\n";
    if (note.__isset.attributes && note.attributes.__isset.sourceURL && !note.attributes.sourceURL.empty())
        yaml += "source_url: " + yaml_quoted(note.attributes.sourceURL) + "\n";
    return yaml + "---\n";
}

}  // namespace larkbox::exports
