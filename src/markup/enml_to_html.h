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

std::string _strip_enml_wrappers(const std::optional<std::string>& enml);
std::string _extract_en_note_body(std::string_view enml);
// `attrs` is the attribute text of one en-media tag.
std::string _render_en_media(std::string_view attrs, const MediaMap& hash_to_file);
// A to-do box as a checkbox that keeps its state and cannot be changed.
std::string _render_en_todo(std::string_view attrs);
std::string _enml_to_html_body(const std::string& enml, const MediaMap& hash_to_file);

}  // namespace larkbox::markup
