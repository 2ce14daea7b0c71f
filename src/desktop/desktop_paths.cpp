#include "desktop/desktop_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace larkbox::desktop {

namespace fs = std::filesystem;

namespace {

// A variable set to nothing counts as unset. The value is copied because the pointer from getenv
// may stop being valid once the environment changes.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// Throws filesystem_error when the folder cannot be made, which user_data_dir relies on to reach
// its fallback; a folder that already exists is no error.
fs::path create_folder(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
}

}  // namespace

fs::path home_folder() {
    if (auto home = env_text("HOME")) return *home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return fs::current_path();
}

fs::path expand_user(const std::string& path) {
    if (path == "~") return home_folder();
    if (path.starts_with("~/")) return home_folder() / path.substr(2);
    return path;
}

fs::path user_data_dir() {
    const fs::path base = env_text("XDG_DATA_HOME").value_or((home_folder() / ".local" / "share").string());
    try {
        return create_folder(fs::path(base) / "LarkboxTool");
    } catch (const fs::filesystem_error&) {
        // A read-only or odd data folder must not keep the application from starting.
        return create_folder(home_folder() / ".larkbox");
    }
}

fs::path repo_root() { return LARKBOX_SOURCE_DIR; }

fs::path resource_root_of(const fs::path& program, const fs::path& checkout) {
    std::error_code error;
    const fs::path installed = program.parent_path().parent_path() / "share" / "larkbox";
    if (program.parent_path().filename() == "bin" && fs::is_directory(installed / "frontend", error)) return installed;
    return checkout;
}

fs::path resource_root() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? repo_root() : resource_root_of(program, repo_root());
}

std::string file_url(const fs::path& path) {
    std::string url = "file://";
    for (const unsigned char c : path.string()) {
        const bool keep = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        url += keep ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    }
    return url;
}

std::string default_frontend_url(const fs::path& resources, const fs::path& repo) {
    if (auto dev_url = env_text("LARKBOX_WEBUI_DEV_URL")) return *dev_url;
    const fs::path packaged = resources / "frontend" / "dist" / "index.html";
    if (fs::exists(packaged)) return file_url(fs::absolute(packaged));
    return file_url(fs::absolute(repo / "frontend" / "dist" / "index.html"));
}

std::optional<fs::path> icon_path(const fs::path& resources, const fs::path& repo) {
    for (const fs::path& folder : {resources, repo})
        if (fs::exists(folder / "logo.png")) return folder / "logo.png";
    return std::nullopt;
}

fs::path default_log_file() {
    for (const char* name : {"LARKBOX_GUI_LOG_FILE", "LARKBOX_LOG_FILE"})
        if (auto value = env_text(name)) return expand_user(*value);
    return user_data_dir() / "larkbox.log";
}

fs::path fallback_log_file() { return home_folder() / ".larkbox" / "larkbox.log"; }

}  // namespace larkbox::desktop
