#include "export/pages/markdown_front_matter.h"

#include <chrono>

#include <fmt/format.h>

#include "common/unicode_text.h"

namespace larkbox::exports {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// The code point at `at` and its length; an ill-formed sequence gives
// U+FFFD for its first byte.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    const std::size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > text.size()) return {REPLACEMENT, 1};
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return {REPLACEMENT, 1};
        cp = (cp << 6) | (next & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {REPLACEMENT, 1};
    return {cp, length};
}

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
        const auto [cp, length] = decode_utf8(text, at);
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (needs_escape(cp)) {
            out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(cp));
        } else if (length == 1 && cp == REPLACEMENT) {
            append_utf8(out, REPLACEMENT);
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

std::string markdown_front_matter(const evernote::edam::Note& note, const std::string& notebook_name,
                                  const std::optional<std::string>& notebook_stack) {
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
    if (note.__isset.attributes && note.attributes.__isset.sourceURL && !note.attributes.sourceURL.empty())
        yaml += "source_url: " + yaml_quoted(note.attributes.sourceURL) + "\n";
    return yaml + "---\n";
}

}  // namespace larkbox::exports
