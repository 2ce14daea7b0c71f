#pragma once

// Which "<" and "&" of a note's text a Markdown reader would take for
// markup: a "<" that could open a tag (or comment, declaration, autolink),
// a "&" that starts a character reference. Only those are escaped, so that
// the text of a Markdown file reads, and is found by grep, as written.

#include <string>
#include <string_view>

namespace larkbox::markup {

// Whether the "<" at `at` could open markup: a letter, "/", "!" or "?"
// follows, or the text ends there (what follows it is not known).
bool opens_markup(std::string_view text, std::size_t at);
// Whether the "&" at `at` starts a character reference: "&#" digits ";",
// "&#x" hex digits ";", or a known name followed by ";".
bool starts_character_reference(std::string_view text, std::size_t at);
// The text with just those "<" and "&" as "&lt;" and "&amp;".
std::string escape_markdown_html(std::string_view text);

}  // namespace larkbox::markup
