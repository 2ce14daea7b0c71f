#pragma once

// The escapes GitHub-flavoured Markdown needs so that a note's own text
// never turns into markup, and the marks built around code.

#include <string>
#include <string_view>

namespace larkbox::markup {

// One word of text (no white space) as inline Markdown: emphasis, code,
// link, table and strike-through characters backslash-escaped, "<", ">"
// and "&" as character references. At the start of a line also the marks
// that open a heading, a list item or a quote.
std::string gfm_escape_word(std::string_view word, bool at_line_start);

// A link or image destination that stands as written inside "(...)".
std::string gfm_link_dest(std::string_view url);

// The text as an inline code span, its backtick fence longer than any run
// inside.
std::string gfm_code_span(std::string_view code);

// A backtick fence for a code block: at least three, longer than any run of
// backticks at the start of a line inside.
std::string gfm_code_fence(std::string_view code);

// The language name as an info string: letters, digits and "+-#._" only.
std::string gfm_info_string(std::string_view language);

}  // namespace larkbox::markup
