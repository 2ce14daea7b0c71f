#pragma once

// The escapes GitHub-flavoured Markdown needs so that a note's own text
// never turns into markup, and the marks built around code.

#include <string>
#include <string_view>

namespace larkbox::markup {

// One word of text (no white space) as inline Markdown, with backslash
// escapes only where the text would otherwise turn into markup: emphasis,
// code, link, table and strike-through characters ("_" between letters or
// digits stays), a "<" that could open a tag, a "&" that starts a character
// reference, a backslash before punctuation. At the start of a line also
// the marks that open a heading, a list item or a quote. `open_end`: the
// word ends where the text does, and what follows it is not known.
std::string gfm_escape_word(std::string_view word, bool at_line_start, bool open_end = false);

// A link or image destination that stands as written inside "(...)".
std::string gfm_link_dest(std::string_view url);

// The text as an inline code span, its backtick fence longer than any run
// inside.
std::string gfm_code_span(std::string_view code);

// A backtick fence for a code block: at least three, longer than any run of
// backticks at the start of a line inside.
std::string gfm_code_fence(std::string_view code);

// Code as written: the editors keep runs of blanks in code as no-break
// spaces, which become blanks again.
std::string code_with_blanks(std::string_view code);

// The language name as an info string: letters, digits and "+-#._" only.
std::string gfm_info_string(std::string_view language);

}  // namespace larkbox::markup
