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
void ensure_folder(const std::filesystem::path& folder);

// Resolves sequences of names (stack, notebook, file) to paths below the
// export folder, creating the folders on the way and never passing a link
// below it. One object serves one run.
class SafePath {
public:
    explicit SafePath(std::filesystem::path base_dir, bool overwrite = false);

    // The folder for the names, created; the same sequence always yields
    // the same folder within one run.
    std::filesystem::path get(const std::vector<std::string>& names);
    // The folders of all names but the last, created, and a file name for
    // the last one; the file itself is not created.
    std::filesystem::path get_file(const std::vector<std::string>& names);

    const std::filesystem::path& main_base_dir() const { return main_base_dir_; }

private:
    std::filesystem::path parent_of(const std::vector<std::string>& names);
    std::filesystem::path safe_path_in(const std::filesystem::path& folder, const std::string& name,
                                       bool overwrite) const;

    std::filesystem::path main_base_dir_;
    bool overwrite_;
    std::map<std::vector<std::string>, std::filesystem::path> cache_;
};

}  // namespace larkbox::exports
