/*
 * Decides which local file a link stands for and whether it lies in an allowed folder.
 * file_url_path turns a file URL into a normalized path by text alone, export_file_folders lists
 * the folders belonging to one export, and resolved_inside follows links on disk before comparing.
 * A result of none means refusal at either step.
 */
#include "desktop/openable_files.h"

#include <cctype>
#include <string_view>
#include <system_error>

#include "common/percent_decoding.h"

namespace larkbox::desktop {

namespace fs = std::filesystem;

namespace {

// "%20" and the like decoded; none for a broken escape or a NUL byte.
std::optional<std::string> percent_decoded(std::string_view text) {
    auto decoded = percent_decode_strict(text);
    if (decoded && decoded->find('\0') != std::string::npos) return std::nullopt;
    return decoded;
}

// Compares whole path components: for the folder /a/b, /a/b/c gives "c" and passes, while /a/bc
// gives "../bc" and fails. The folder itself gives "." and passes.
bool lies_within(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::optional<fs::path> file_url_path(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (url.size() <= scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
    std::string_view rest = std::string_view(url).substr(scheme.size());
    // The fragment and query are handled before decoding, so an escaped "%23" or "%3F" stays part
    // of the file name.
    rest = rest.substr(0, rest.find('#'));
    if (rest.find('?') != std::string_view::npos) return std::nullopt;
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    const auto path = percent_decoded(rest.substr(slash));
    if (!path) return std::nullopt;
    return fs::path(*path).lexically_normal();
}

std::vector<fs::path> export_file_folders(const fs::path& export_folder) {
    fs::path folder = export_folder.lexically_normal();
    // A trailing slash leaves an empty file name, which would spoil the names built below. Both
    // /x/out and /x/out/ give /x/out, /x/out_md and /x/out_html.
    if (folder.filename().empty()) folder = folder.parent_path();
    const std::string name = folder.filename().string();
    return {folder, folder.parent_path() / (name + "_md"), folder.parent_path() / (name + "_html")};
}

std::optional<fs::path> resolved_inside(const fs::path& path, const std::vector<fs::path>& folders) {
    std::error_code error;
    // Symbolic links are resolved in both the path and the folders, so a link inside a folder that
    // points elsewhere is judged by its target. The part of a path that does not exist yet is kept
    // as written.
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error) return std::nullopt;
    for (const fs::path& folder : folders) {
        const fs::path root = fs::weakly_canonical(folder, error);
        if (!error && lies_within(resolved, root)) return resolved;
    }
    return std::nullopt;
}

}  // namespace larkbox::desktop
