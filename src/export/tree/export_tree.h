#pragma once

// The export folders are trees the program owns: nothing below a root is
// ever reached through a link, and a root that another user owns is refused,
// since whoever owns a folder can swap what lies inside it.

#include <filesystem>

#include "common/errors.h"

namespace larkbox::exports {

// A link inside an export tree, or an export folder of another user.
class ExportFolderError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// Refuses a root that another user owns, or that is a link another user
// placed. A root that does not exist yet passes: the run creates it.
void check_export_root_owner(const std::filesystem::path& root);

// Creates `folder` and every missing folder between `root` and it, one level
// at a time, and fails with ExportFolderError at the first link on the way.
// The root itself (and its parents, the user's choice) may be links.
void create_folders_below(const std::filesystem::path& root, const std::filesystem::path& folder);

// Whether `path` lies strictly below `root` and every folder between them is
// a real folder, not a link. Only such paths are ever removed.
bool lies_inside(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace larkbox::exports
