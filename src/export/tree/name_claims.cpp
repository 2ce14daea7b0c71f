#include "export/tree/name_claims.h"

#include <system_error>

#include <fmt/format.h>

#include "common/case_fold.h"
#include "export/tree/safe_path.h"

namespace larkbox::exports {

namespace fs = std::filesystem;

std::string NameClaims::folded_key(const fs::path& folder, const std::string& name) {
    return fold_case((folder / name).string());
}

std::string NameClaims::claim(const fs::path& folder, const std::string& name, const std::string& owner,
                              const Usable& usable) {
    const std::pair<std::string, std::string> asked{folded_key(folder, name), owner};
    if (const auto given = given_.find(asked); given != given_.end()) return given->second;
    const auto free = [&](const std::string& candidate) {
        const auto holder = owners_.find(folded_key(folder, candidate));
        if (holder != owners_.end()) return holder->second == owner;
        return !usable || usable(folder, candidate);
    };
    std::string chosen = name;
    for (std::size_t i = 1; !free(chosen); ++i) chosen = numbered_name(name, i);
    owners_.emplace(folded_key(folder, chosen), owner);
    given_.emplace(asked, chosen);
    return chosen;
}

fs::path NameClaims::claim(const fs::path& path, const std::string& owner, const Usable& usable) {
    return path.parent_path() / claim(path.parent_path(), path.filename().string(), owner, usable);
}

bool NameClaims::claimed(const fs::path& path) const { return owners_.contains(fold_case(path.string())); }

bool NameClaims::claimed_by_other(const fs::path& path, const std::string& owner) const {
    const auto holder = owners_.find(fold_case(path.string()));
    return holder != owners_.end() && holder->second != owner;
}

std::string numbered_name(const std::string& name, std::size_t i) {
    const NameParts parts = split_name(name);
    const std::string added = fmt::format(" ({}){}", i, parts.suffix);
    if (added.size() >= MAX_FILE_NAME_LEN) {
        // An extension that fills the name leaves no room for the number
        // before it: the number goes at the end instead.
        const std::string marker = fmt::format(" ({})", i);
        return trim_name(name, "", MAX_FILE_NAME_LEN - marker.size()) + marker;
    }
    std::string stem = parts.stem;
    if (stem.size() + added.size() > MAX_FILE_NAME_LEN) stem = trim_name(stem, "", MAX_FILE_NAME_LEN - added.size());
    return stem + added;
}

bool FoldedListing::holds(const fs::path& folder, const std::string& name) {
    std::error_code ignored;
    if (fs::exists(folder / name, ignored)) return true;
    auto listed = folders_.find(folder);
    if (listed == folders_.end()) {
        std::set<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            names.insert(fold_case(it->path().filename().string()));
        listed = folders_.emplace(folder, std::move(names)).first;
    }
    return listed->second.contains(fold_case(name));
}

}  // namespace larkbox::exports
