#pragma once

// What the HTML export's index page lists: every note page found below
// "Notebooks", grouped by stack and notebook, described from the manifest.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/pages/html_manifest.h"

namespace larkbox::exports {

struct IndexNote {
    std::string title;  // the manifest's, or the page file's stem
    std::string href;   // the page's path relative to the output root, "/" separated
    std::string created;
    std::int64_t created_ts = 0;  // milliseconds, 0 when unknown
    std::string updated;
    std::int64_t updated_ts = 0;  // the creation time when the manifest has none
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
};

struct IndexNotebook {
    std::string group;             // the stack, or "Ungrouped"
    nlohmann::ordered_json stack;  // as stored, or null
    std::string name;              // as stored
    std::string folder;            // "Notebooks/{stack}/{notebook}" or "Notebooks/{notebook}"
    std::vector<IndexNote> notes;  // by page file stem in lower case
};

// Page paths relative to the output root ("/" separated), in path order.
std::vector<std::string> find_note_pages(const std::filesystem::path& output_root);

// The notebooks of the given pages, groups by name in lower case and the
// notebooks of a group likewise (ties keep path order), described by their
// manifest entries.
std::vector<IndexNotebook> index_notebooks(const std::vector<std::string>& page_paths,
                                           const ManifestNotes& manifest_notes);

// "<", ">" and "&" as JSON escapes, so the text can sit in a script element
// (it cannot end it early) and still parses to the same data.
std::string escape_json_for_html(std::string_view json_text);

}  // namespace larkbox::exports
