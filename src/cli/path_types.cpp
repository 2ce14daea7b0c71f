#include "cli/path_types.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace larkbox::cli {

namespace {

enum class PathKind { file, directory };

std::string check_path(const std::string& value, PathKind wanted, bool write = true) {
    std::error_code ec;
    const fs::file_status status = fs::status(value, ec);
    if (!fs::exists(status)) return {};
    const bool is_dir = fs::is_directory(status);
    if (wanted == PathKind::file && is_dir) return "File '" + value + "' is a directory.";
    if (wanted == PathKind::directory && !is_dir) return "Directory '" + value + "' is a file.";
    if (::access(value.c_str(), write ? W_OK : R_OK) != 0)
        return (wanted == PathKind::file ? "File '" : "Directory '") + value +
               (write ? "' is not writable." : "' is not readable.");
    return {};
}

}  // namespace

// Links are resolved before ".." is applied. With /srv/a linking to /mnt/x, "a/../new.db" in /srv
// becomes /mnt/new.db. If resolving fails, as in a loop of links, the path is tidied by its text
// alone, which would give /srv/new.db.
std::string resolve_path(const std::string& value) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(value), ec);
    return ec ? fs::absolute(value).lexically_normal().string() : resolved.string();
}

namespace {

CLI::Validator make_path_validator(PathKind kind, std::string name, bool write = true) {
    CLI::Validator validator(
        [kind, write](std::string& value) {
            std::string error = check_path(value, kind, write);
            if (error.empty()) value = resolve_path(value);
            return error;
        },
        kind == PathKind::file ? "FILE" : "DIRECTORY", std::move(name));
    return validator;
}

}  // namespace

CLI::Validator file_only() { return make_path_validator(PathKind::file, "FILE_ONLY"); }

CLI::Validator readable_file_only() { return make_path_validator(PathKind::file, "FILE_ONLY", false); }

CLI::Validator dir_only() { return make_path_validator(PathKind::directory, "DIR_ONLY"); }

CLI::Validator log_path() {
    return CLI::Validator([](std::string& value) { return check_path(value, PathKind::file); }, "FILE", "LOG_PATH");
}

}  // namespace larkbox::cli
