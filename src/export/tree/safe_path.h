#pragma once

// The only way account names (titles, notebooks, stacks, file names) become
// file and folder names: bad characters replaced, names trimmed to the file
// system's byte limit without splitting a character, and paths resolved so
// that nothing lands outside the export folder.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/errors.h"
#include "export/tree/export_tree.h"
#include "export/tree/name_claims.h"

namespace larkbox::exports {

inline constexpr std::size_t MAX_FILE_NAME_LEN = 255;

// A stem and suffix that cannot be trimmed to the limit.
class FileNameTooLongError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// Bad characters replaced and the name trimmed keeping its suffix (a suffix
// too long to keep is shortened with a warning); never numbered, never "",
// "." or "..".
std::string sanitize_fs_name(const std::string& name);
// `head` followed by `tail`, both cleaned, where only `head` gives way when
// the whole is too long: a distinguishing tail (a guid part with the
// extension) always survives.
std::string sanitize_fs_name_keeping_tail(const std::string& head, const std::string& tail);
// The stricter form for files that Markdown links point to: no white space
// or Markdown punctuation in the stem, "asset" when nothing is left.
std::string sanitize_asset_fs_name(const std::string& name);

// Name parts: the suffix starts at the last dot unless that dot is the
// first or the last character.
struct NameParts {
    std::string stem;
    std::string suffix;
};
NameParts split_name(const std::string& name);

// Fails with FileNameTooLongError when the suffix alone does not fit.
std::string trim_name(const std::string& stem, const std::string& suffix, std::size_t max_len = MAX_FILE_NAME_LEN);
// The name itself when free in the folder, else the first free "stem (i)suffix".
std::string free_name_in(const std::string& name, const std::filesystem::path& folder);
void ensure_folder(const std::filesystem::path& folder, ExportAccess access = ExportAccess::owner_only);

// Resolves sequences of names (stack, notebook, file) to paths below the
// export folder, creating the folders on the way and never passing a link
// below it. Names are claimed in `claims` (its own when none is given), so
// that no two of one run differ only in letter case. One object serves one
// run.
class SafePath {
public:
    explicit SafePath(std::filesystem::path base_dir, bool overwrite = false, NameClaims* claims = nullptr,
                      ExportAccess access = ExportAccess::owner_only);
    SafePath(const SafePath&) = delete;
    SafePath& operator=(const SafePath&) = delete;

    // The folder for the names, created; the same sequence for the same
    // owner (by default, the sequence itself) always yields the same folder
    // within one run. Folders reached as parents are shared by every
    // sequence whose names differ at most in letter case.
    std::filesystem::path get(const std::vector<std::string>& names, const std::string& owner = {});
    // The folders of all names but the last, created, and a file name for
    // the last one, claimed for `owner` (by default, one of its own for each
    // call); the file itself is not created.
    std::filesystem::path get_file(const std::vector<std::string>& names, const std::string& owner = {});
    // The folder for the names as a parent is resolved: reused when it is
    // there, never numbered for that; the last folder is claimed for
    // `owner` (by default shared by every name that folds alike), so that
    // another owner's folder of the same name gets a numbered name.
    std::filesystem::path folder(const std::vector<std::string>& names, const std::string& owner = {});
    // A file name in a folder this object resolved, as `get_file` gives it.
    std::filesystem::path file_in(const std::filesystem::path& folder, const std::string& name,
                                  const std::string& owner = {});

    const std::filesystem::path& main_base_dir() const { return main_base_dir_; }
    NameClaims& claims() { return *claims_; }

private:
    std::filesystem::path parent_of(const std::vector<std::string>& names);
    std::filesystem::path safe_path_in(const std::filesystem::path& folder, const std::string& name,
                                       const std::string& owner, bool overwrite);

    std::filesystem::path main_base_dir_;
    bool overwrite_;
    ExportAccess access_;
    NameClaims own_claims_;
    NameClaims* claims_;
    FoldedListing on_disk_;
    std::size_t anonymous_owners_ = 0;
    std::map<std::pair<std::vector<std::string>, std::string>, std::filesystem::path> cache_;
};

}  // namespace larkbox::exports
