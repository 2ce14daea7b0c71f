#pragma once

// Which note an HTML export's pages show, as the export recorded it, so that
// a front end can open a note's page without rendering it again.

#include <filesystem>
#include <map>
#include <string>

namespace larkbox::exports {

// Kept in a Markdown or HTML export's folder: what an only-modified run
// compares against, and (HTML) each page's title, note and notebook.
inline constexpr const char* CONTENT_STATE_FILE = ".export-state-content.json";
inline constexpr const char* HTML_MANIFEST_FILE = "export-index.json";

// Note guid -> full path of its page, for the pages below `html_root` (the
// "{folder}_html" of an export) that still exist. Exports that predate the
// guid in the manifest are read from the only-modified state instead; a
// folder without either gives nothing.
std::map<std::string, std::filesystem::path> exported_note_pages(const std::filesystem::path& html_root);

}  // namespace larkbox::exports
