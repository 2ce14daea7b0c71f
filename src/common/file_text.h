#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace larkbox {

// The whole of a file's bytes, or nothing when it cannot be opened or read
// (missing, a folder, no permission). Readers of optional files (state files,
// settings, tables the user may provide) decide what nothing means.
std::optional<std::string> read_file_text(const std::filesystem::path& path);

}  // namespace larkbox
