#pragma once

// The standalone HTML page of one note: header block, body, attachments
// section and the built-in style sheet (page_assets.h).

#include <optional>
#include <string>
#include <vector>

namespace larkbox::exports {

// One exported resource of a note, in resource order.
struct AssetEntry {
    std::string link_path;  // relative to the page's folder, "/" separated
    std::string display_name;
    bool is_image = false;
};

std::string render_note_header(const std::optional<std::string>& title, const std::string& notebook_name,
                               const std::optional<std::string>& notebook_stack, const std::vector<std::string>& tags,
                               const std::string& created);
std::string render_assets_section(const std::vector<AssetEntry>& assets);
// Links from a page (at `page_path`, relative to the output root) back to
// the index and to its notebook's view there.
std::string render_breadcrumbs(const std::string& page_path, const std::string& notebook_name,
                               const std::optional<std::string>& notebook_stack);

struct NotePageParts {
    std::optional<std::string> title;
    std::string header;
    std::string body;
    std::string assets_section;
    std::string breadcrumbs;  // none when empty
};

// The page's lines, each ending with LF.
std::string render_note_page(const NotePageParts& parts);

}  // namespace larkbox::exports
