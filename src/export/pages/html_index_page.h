#pragma once

// The browsable index page of an HTML export: one self-contained file with
// its style sheet, script and data inline, opened straight from disk.

#include <string>
#include <string_view>

namespace larkbox::exports {

// `escaped_data` is the index data already escaped for a script element.
std::string render_html_index_page(std::string_view escaped_data);

}  // namespace larkbox::exports
