#pragma once

// Which local files the page may hand to the system's opener: only those in
// folders the user chose for exports and in the application's own folder,
// so that a page (or anything injected into it) cannot open arbitrary files.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace larkbox::desktop {

// The local path of a "file://" address (host empty or "localhost"), its
// escapes decoded and any fragment dropped; none for other addresses or
// ones that are not absolute.
std::optional<std::filesystem::path> file_url_path(const std::string& url);

// The folders that hold an export's files: the folder itself and its
// Markdown and HTML siblings ("{folder}_md", "{folder}_html").
std::vector<std::filesystem::path> export_file_folders(const std::filesystem::path& export_folder);

// The path with every link resolved, when it lies inside one of the folders
// (resolved likewise); none otherwise.
std::optional<std::filesystem::path> resolved_inside(const std::filesystem::path& path,
                                                     const std::vector<std::filesystem::path>& folders);

}  // namespace larkbox::desktop
