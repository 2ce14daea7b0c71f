/*
 * Maps the two flavors to their names and back; the match is exact, so "GFM" or an empty name
 * gives nothing.
 */
#include "markup/markdown_flavor.h"

namespace larkbox::markup {

std::string_view markdown_flavor_name(MarkdownFlavor flavor) { return flavor == MarkdownFlavor::gfm ? "gfm" : "plain"; }

std::optional<MarkdownFlavor> parse_markdown_flavor(std::string_view name) {
    if (name == "plain") return MarkdownFlavor::plain;
    if (name == "gfm") return MarkdownFlavor::gfm;
    return std::nullopt;
}

}  // namespace larkbox::markup
