#pragma once

// The export folders are trees the program owns: nothing below a root is
// ever reached through a link, and a root that another user owns is refused,
// since whoever owns a folder can swap what lies inside it.

#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "common/errors.h"

namespace larkbox::exports {

// A link inside an export tree, or an export folder of another user.
class ExportFolderError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// Who may open what an export creates. Notes are private, as the database
// is: the folders an export creates are the owner's alone (0700), and so are
// its files (0600), unless the user asks for the umask's permissions, as
// other programs' files get. Folders and files that are there already keep
// their permissions.
enum class ExportAccess { owner_only, umask };
inline mode_t folder_mode(ExportAccess access) { return access == ExportAccess::owner_only ? 0700 : 0777; }
inline mode_t file_mode(ExportAccess access) { return access == ExportAccess::owner_only ? 0600 : 0666; }

// Creates the folder and every missing parent with the access's mode.
void create_folder_and_parents(const std::filesystem::path& folder, ExportAccess access);

// Refuses a root that another user owns, or that is a link another user
// placed. A root that does not exist yet passes: the run creates it.
void check_export_root_owner(const std::filesystem::path& root);

// Creates `folder` and every missing folder between `root` and it, one level
// at a time, and fails with ExportFolderError at the first link on the way.
// The root itself (and its parents, the user's choice) may be links.
void create_folders_below(const std::filesystem::path& root, const std::filesystem::path& folder,
                          ExportAccess access = ExportAccess::owner_only);

// Whether `path` lies strictly below `root` and every folder between them is
// a real folder, not a link. Only such paths are ever removed.
bool lies_inside(const std::filesystem::path& root, const std::filesystem::path& path);

// Removes a file an earlier run recorded (in a state file, which may be
// stale, edited or from elsewhere) only while it is still a regular file,
// not a link, inside `root`; anything else it names is left alone. False
// when such a file could not be removed: the next run tries again.
bool remove_recorded_file(const std::filesystem::path& root, const std::filesystem::path& path);

// Likewise a recorded folder with everything in it, only while it is a
// real folder inside `root`; a failure to remove it throws.
void remove_recorded_folder(const std::filesystem::path& root, const std::filesystem::path& folder);

// Marks the export folders as in use by this run for as long as it lives
// (an advisory lock on each folder itself, so no file is added): a second
// export into the same folders is refused with a clear error instead of the
// two mixing their files, and a run that holds the folders knows that every
// temporary file in them was left by a run that ended.
class ExportFolderLock {
public:
    // Locks the folders that exist; one that does not has nothing in it yet.
    explicit ExportFolderLock(const std::vector<std::filesystem::path>& roots);
    ~ExportFolderLock();
    ExportFolderLock(const ExportFolderLock&) = delete;
    ExportFolderLock& operator=(const ExportFolderLock&) = delete;

private:
    std::vector<int> fds_;
};

}  // namespace larkbox::exports
