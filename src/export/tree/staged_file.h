#pragma once

// A file that gets its final name only when complete, so no reader ever
// sees half a file and a failed or killed run leaves the previous file as it
// was. The bytes go to an unnamed file in the final path's folder, which is
// linked under the final name when there is none yet (one directory entry
// made, none renamed: creating thousands of pages costs half as much) and
// else linked under a temporary name and renamed over the old file. Where
// the file system has no unnamed files (FAT, exFAT, network shares) the
// bytes go to the temporary name from the start.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "export/tree/export_tree.h"

namespace larkbox::exports {

class StagedFile {
public:
    // Creates the file in the final path's folder, with the access's mode,
    // which the final file keeps.
    explicit StagedFile(std::filesystem::path final_path, ExportAccess access = ExportAccess::owner_only);
    // Drops the bytes unless they were committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void write(std::string_view text);
    // Appends `length` bytes of the open file `source` from `offset`, in the
    // kernel where it can (no copy through this process; a file system that
    // shares blocks shares them), else read and written. Returns the bytes
    // appended: fewer when the source ends before.
    std::uint64_t copy_from(int source, std::uint64_t offset, std::uint64_t length);
    // Flushes, closes and places the file under the final path.
    void commit();

    const std::filesystem::path& final_path() const { return final_path_; }

private:
    void open_named();
    void flush();
    void write_all(std::string_view bytes);
    // The unnamed file under the final name, or under a temporary one when
    // the final name is taken; false when it cannot be linked at all.
    bool link_unnamed();
    void copy_unnamed_to_named();
    void rename_into_place();
    [[noreturn]] void fail(const std::string& what) const;

    std::filesystem::path final_path_;
    ExportAccess access_;
    // Empty while the bytes have no name.
    std::filesystem::path temp_path_;
    int fd_ = -1;
    bool unnamed_ = false;
    std::string buffer_;
    bool committed_ = false;
};

// Places at `final_path` a second name of `source`, a file of `size` bytes
// this run has just written, so that the same bytes are not written twice;
// the name goes in under a temporary name and is renamed into place, like
// a staged file. False, with nothing changed, when that cannot be done
// (another file system, a source that is no longer that file): the caller
// then writes the bytes.
bool place_second_name(const std::filesystem::path& source, const std::filesystem::path& final_path,
                       std::uint64_t size);

// A killed run leaves its temporary files behind; the next run removes them.
// Only regular files of the exact temporary name pattern below `root`, never
// through a link, and only those untouched for `min_age` (none, when the
// caller holds the folder's lock: no other run can be writing there).
// Returns how many went.
inline constexpr std::chrono::minutes STALE_STAGED_FILE_AGE{10};
std::size_t remove_stale_staged_files(const std::filesystem::path& root,
                                      std::chrono::minutes min_age = STALE_STAGED_FILE_AGE);

}  // namespace larkbox::exports
