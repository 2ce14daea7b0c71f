#pragma once

#include <string>
#include <string_view>

namespace larkbox::markup {

// "&", "<", ">" escaped for element text; with `quote` also '"' and "'"
// for attribute values.
std::string escape_html(std::string_view text, bool quote);

}  // namespace larkbox::markup
