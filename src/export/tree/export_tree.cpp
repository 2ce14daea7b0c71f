#include "export/tree/export_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace larkbox::exports {

namespace fs = std::filesystem;

namespace {

fs::path normal(const fs::path& path) {
    fs::path out = fs::absolute(path).lexically_normal();
    if (out.filename().empty() && out.has_relative_path()) out = out.parent_path();
    return out;
}

// The components leading from `root` to `path`, or nothing when `path` is
// not strictly below `root`.
std::optional<fs::path> relative_below(const fs::path& root, const fs::path& path) {
    const fs::path relative = normal(path).lexically_relative(normal(root));
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    return relative;
}

[[noreturn]] void refuse_link(const fs::path& link) {
    throw ExportFolderError(fmt::format(
        "Export stopped at {}: it is a link inside the export folder, and export never writes through links; "
        "remove the link or choose another export folder.",
        link.string()));
}

bool folders_between_are_real(const fs::path& root, const fs::path& relative) {
    fs::path current = normal(root);
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        if (std::next(it) == relative.end()) break;  // the path itself: the caller checks its kind
        current /= *it;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(current, error);
        if (fs::is_symlink(status)) return false;
        if (!fs::exists(status)) return true;  // nothing below a missing folder exists
    }
    return true;
}

// One folder, created with the access's mode (the umask still applies), or
// left as it is when it is a folder already.
void make_folder(const fs::path& folder, ExportAccess access) {
    if (::mkdir(folder.c_str(), folder_mode(access)) == 0) return;
    const int error = errno;
    std::error_code ignored;
    if (error == EEXIST && fs::is_directory(folder, ignored)) return;
    throw fs::filesystem_error("cannot create directory", folder, std::error_code(error, std::generic_category()));
}

}  // namespace

void create_folder_and_parents(const fs::path& folder, ExportAccess access) {
    fs::path current;
    for (const fs::path& part : fs::absolute(folder).lexically_normal()) {
        if (part.empty()) continue;
        current /= part;
        // Something that is there already is left to the next step, which
        // then fails naming it ("Not a directory"), as the platform says.
        std::error_code ignored;
        if (!fs::exists(current, ignored)) make_folder(current, access);
    }
}

void check_export_root_owner(const fs::path& root) {
    struct stat link_info {};
    if (::lstat(root.c_str(), &link_info) != 0) return;
    if (S_ISLNK(link_info.st_mode) && link_info.st_uid != ::geteuid())
        throw ExportFolderError(fmt::format(
            "The export folder {} is a link that another user placed; choose a folder of your own.", root.string()));
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0) return;
    if (info.st_uid != ::geteuid())
        throw ExportFolderError(
            fmt::format("The export folder {} belongs to another user; choose a folder of your own.", root.string()));
}

void create_folders_below(const fs::path& root, const fs::path& folder, ExportAccess access) {
    if (!fs::is_directory(root)) create_folder_and_parents(root, access);
    const std::optional<fs::path> relative = relative_below(root, folder);
    if (!relative) return;
    fs::path current = normal(root);
    for (const fs::path& part : *relative) {
        current /= part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(current, error);
        if (fs::is_symlink(status)) refuse_link(current);
        if (!fs::is_directory(status)) make_folder(current, access);
    }
}

bool lies_inside(const fs::path& root, const fs::path& path) {
    if (const auto relative = relative_below(root, path)) return folders_between_are_real(root, *relative);
    // The same folder named through its resolved path, as an earlier run
    // may have recorded it.
    std::error_code error;
    const fs::path real_root = fs::weakly_canonical(root, error);
    if (error) return false;
    if (const auto relative = relative_below(real_root, path)) return folders_between_are_real(real_root, *relative);
    return false;
}

bool remove_recorded_file(const fs::path& root, const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error)) || !lies_inside(root, path)) return true;
    return fs::remove(path, error) && !error;
}

void remove_recorded_folder(const fs::path& root, const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)) || !lies_inside(root, folder)) return;
    fs::remove_all(folder);
}

ExportFolderLock::ExportFolderLock(const std::vector<fs::path>& roots) {
    for (const fs::path& root : roots) {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        fds_.push_back(fd);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // No destructor runs for an object that never finished.
            for (const int held : fds_) ::close(held);
            throw ExportFolderError(fmt::format(
                "Another export is writing into {} right now; wait for it to end, or export into another folder.",
                root.string()));
        }
    }
}

ExportFolderLock::~ExportFolderLock() {
    for (const int fd : fds_) ::close(fd);
}

}  // namespace larkbox::exports
