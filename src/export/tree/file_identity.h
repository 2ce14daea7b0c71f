#pragma once

// What the file system says of a file this run has just written, recorded
// so that a later run can tell the file is still that very file without
// reading it: the same device and inode, size, modification and change
// times. Any write, truncation or replacement gives another identity, and
// no user can set a change time back (only the clock).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace larkbox::exports {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileIdentity&) const = default;
    // "device:inode:size:modified:changed", as a state records it.
    std::string text() const;
    static std::optional<FileIdentity> parse(std::string_view text);
};

// The identity of an open regular file; nullopt for anything else.
std::optional<FileIdentity> file_identity(int fd);

// The identity of the regular file `path` names, through links; nullopt
// when there is none.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The identity of the regular file at `path` (not through a link) that
// can be recorded for it: once the file system's clock has moved past the
// file's change time, so that a write right after this one cannot leave
// the times as they were. Nullopt when the file changed meanwhile, or its
// file system keeps times too coarse to tell writes apart (milliseconds):
// a later run then checks the file's bytes.
std::optional<FileIdentity> settled_file_identity(const std::filesystem::path& path);

}  // namespace larkbox::exports
