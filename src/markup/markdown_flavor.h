#pragma once

// Which Markdown the note files are written in: the plain one of earlier
// releases, or GitHub's, whose tables, task lists, fenced code and front
// matter today's editors show as such.

#include <optional>
#include <string>
#include <string_view>

namespace larkbox::markup {

enum class MarkdownFlavor { plain, gfm };

// "plain" or "gfm", the names the command line and the desktop page use.
std::string_view markdown_flavor_name(MarkdownFlavor flavor);
std::optional<MarkdownFlavor> parse_markdown_flavor(std::string_view name);

}  // namespace larkbox::markup
