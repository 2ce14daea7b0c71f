#pragma once

// A table of a note's HTML body in GitHub-flavoured Markdown.

#include <string>
#include <vector>

#include "markup/html_to_gfm.h"

namespace larkbox::markup {

// The lines of the table, from its start tag to its end tag. A table that
// pipe tables can show (one line per cell, no merged cells, no table inside)
// becomes one, its first row the header. Any other stays an HTML table on
// one line: Markdown viewers show it as a table, where pipes would lose the
// merged cells and the lists or code in them.
std::vector<std::string> gfm_table_lines(const std::vector<HtmlEvent>& events);

}  // namespace larkbox::markup
