#pragma once

// A note's ENML as an HTML body: the XML wrappers and the en-note element
// removed, each en-media reference replaced by an image or a link to its
// exported file, each en-todo box replaced by a disabled checkbox, and
// whatever could run as script in a browser dropped.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace larkbox::markup {

// Resource body hash (lowercase hex) -> link path relative to the page's folder.
using MediaMap = std::map<std::string, std::string>;

std::string strip_enml_wrappers(const std::optional<std::string>& enml);
std::string enml_to_html_body(const std::string& enml, const MediaMap& hash_to_file);

}  // namespace larkbox::markup
