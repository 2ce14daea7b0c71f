#pragma once

// The data of the HTML export's index page: every note page found below
// "Notebooks", grouped by stack and notebook, described from the manifest.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace larkbox::exports {

// Page paths relative to the output root ("/" separated), in path order.
std::vector<std::string> find_note_pages(const std::filesystem::path& output_root);

// The index data as JSON text for the given pages; `manifest_notes` maps a
// page path to its manifest entry. Each note has its path as "href" (shown
// and searched) and as "url", percent-encoded, for the link itself.
std::string build_html_index_data(const std::vector<std::string>& page_paths, const nlohmann::json& manifest_notes);

// "<", ">" and "&" as JSON escapes, so the text can sit in a script element
// (it cannot end it early) and still parses to the same data.
std::string escape_json_for_html(std::string_view json_text);

}  // namespace larkbox::exports
