#include "export/pages/exported_pages.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "export/tree/json_state_file.h"

namespace larkbox::exports {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

std::string text_at(const ordered_json& value, const char* key) {
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A recorded path counts only while it names a page inside the export: the
// files are the user's to move, delete or edit.
bool is_page_inside(const fs::path& page, const fs::path& html_root) {
    std::error_code error;
    if (!fs::is_regular_file(page, error)) return false;
    const fs::path relative = page.lexically_normal().lexically_relative(html_root.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::map<std::string, fs::path> exported_note_pages(const fs::path& html_root) {
    std::map<std::string, fs::path> pages;
    // The manifest's pages first, in its order (of two pages of one note the
    // first counts); the state names the pages of notes that have none there.
    const StateMap manifest = read_state_file(html_root / HTML_MANIFEST_FILE, {"notes"}).take_map("notes");
    for (const auto& [relative, entry] : manifest.in_order()) {
        if (!entry->is_object()) continue;
        const std::string guid = text_at(*entry, "note_guid");
        const fs::path page = (html_root / fs::path(*relative)).lexically_normal();
        if (!guid.empty() && is_page_inside(page, html_root)) pages.emplace(guid, page);
    }
    const StateMap state = read_state_file(html_root / CONTENT_STATE_FILE, {"html_notes"}).take_map("html_notes");
    for (const auto& [guid, entry] : state.in_order()) {
        if (!entry->is_object() || pages.contains(*guid)) continue;
        const fs::path page = fs::path(text_at(*entry, "path")).lexically_normal();
        if (page.is_absolute() && is_page_inside(page, html_root)) pages.emplace(*guid, page);
    }
    return pages;
}

}  // namespace larkbox::exports
