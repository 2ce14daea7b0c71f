#include "desktop/search_results.h"

#include <map>
#include <optional>
#include <string>

#include "desktop/desktop_paths.h"
#include "desktop/openable_files.h"
#include "export/note_exporter.h"
#include "export/pages/exported_pages.h"
#include "export/pages/note_date_text.h"

namespace larkbox::desktop {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The pages of every export folder, each folder's pages only where an
// earlier folder has none for that note. A page counts only as the opener
// check will find it (links resolved, inside its export), so that a result
// never offers a page that opening then refuses.
std::map<std::string, std::string> page_addresses(const std::vector<fs::path>& export_folders) {
    std::map<std::string, std::string> addresses;
    for (const fs::path& folder : export_folders) {
        const fs::path html_root = exports::derive_format_dir(fs::absolute(folder), "html");
        for (const auto& [guid, page] : exports::exported_note_pages(html_root)) {
            if (addresses.contains(guid)) continue;
            if (const auto inside = resolved_inside(page, {html_root})) addresses.emplace(guid, file_url(*inside));
        }
    }
    return addresses;
}

json snippet_parts(const std::vector<search::SnippetPart>& snippet) {
    json parts = json::array();
    for (const auto& part : snippet) parts.push_back({{"text", part.text}, {"match", part.match}});
    return parts;
}

}  // namespace

json search_result_list(const std::vector<search::SearchResult>& results, const std::vector<fs::path>& export_folders) {
    const std::map<std::string, std::string> pages =
        results.empty() ? std::map<std::string, std::string>() : page_addresses(export_folders);
    json list = json::array();
    for (const auto& result : results) {
        const auto page = pages.find(result.guid);
        list.push_back({{"guid", result.guid},
                        {"title", result.title},
                        {"notebook", result.notebook},
                        {"stack", result.stack},
                        {"trash", result.in_trash},
                        {"updated", exports::format_note_date(result.updated)},
                        {"tags", result.tags},
                        {"snippet", snippet_parts(result.snippet)},
                        {"page", page == pages.end() ? json(nullptr) : json(page->second)}});
    }
    return list;
}

}  // namespace larkbox::desktop
