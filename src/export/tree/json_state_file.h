#pragma once

// The small JSON files the Markdown, HTML and attachment exporters keep in
// their output folders (only-modified state, the HTML manifest).

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "export/tree/export_tree.h"

namespace larkbox::exports {

// The file's JSON object; an empty object when the file is missing,
// unreadable, malformed or holds another kind of value.
nlohmann::ordered_json read_json_object_file(const std::filesystem::path& path);

// Indented by two blanks, non-ASCII as itself, written under a temporary
// name and renamed into place so that an interrupted run keeps the old file.
void write_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& value,
                     ExportAccess access = ExportAccess::owner_only);
// The same for a text already made (by a JsonTextWriter).
void write_text_file(const std::filesystem::path& path, const std::string& text,
                     ExportAccess access = ExportAccess::owner_only);

}  // namespace larkbox::exports
