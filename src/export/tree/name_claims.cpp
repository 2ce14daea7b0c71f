#include "export/tree/name_claims.h"

#include <system_error>

#include <fmt/format.h>

#include "common/case_fold.h"
#include "export/tree/safe_path.h"

namespace larkbox::exports {

namespace fs = std::filesystem;

std::size_t NameClaims::FoldedNameHash::operator()(const FoldedName& key) const {
    return std::hash<std::string>()(key.name) ^ (static_cast<std::size_t>(key.folder) * 0x9e3779b97f4a7c15ull);
}

NameClaims::FoldedName NameClaims::folded(const fs::path& folder, const std::string& name) {
    // As the whole path folds: a name of several parts counts in the folder
    // its last part lies in.
    const fs::path path = folder / name;
    const auto [known, added] =
        folders_.try_emplace(fold_case(path.parent_path().string()), static_cast<std::uint32_t>(folders_.size()));
    return {known->second, fold_case(path.filename().string())};
}

std::optional<NameClaims::FoldedName> NameClaims::folded_if_known(const fs::path& path) const {
    const auto known = folders_.find(fold_case(path.parent_path().string()));
    if (known == folders_.end()) return std::nullopt;
    return FoldedName{known->second, fold_case(path.filename().string())};
}

std::string NameClaims::claim(const fs::path& folder, const std::string& name, const std::string& owner,
                              const Usable& usable) {
    FoldedName asked = folded(folder, name);
    if (const auto holder = holders_.find(asked);
        holder != holders_.end() && holder->second.owner == owner && !holder->second.answer.empty())
        return holder->second.answer;
    if (const auto given = numbered_.find({asked, owner}); given != numbered_.end()) return given->second;
    const auto free = [&](const std::string& candidate) {
        const auto held = holders_.find(folded(folder, candidate));
        if (held != holders_.end()) return held->second.owner == owner;
        return !usable || usable(folder, candidate);
    };
    std::string chosen = name;
    for (std::size_t i = 1; !free(chosen); ++i) chosen = numbered_name(name, i);
    holders_.try_emplace(folded(folder, chosen), Holder{owner, {}});
    // Where the owner holds the name it asked for, the answer is kept with
    // the claim itself; only numbered answers need a place of their own.
    if (const auto kept = holders_.find(asked); kept != holders_.end() && kept->second.owner == owner)
        kept->second.answer = chosen;
    else
        numbered_.emplace(std::pair{std::move(asked), owner}, chosen);
    return chosen;
}

fs::path NameClaims::claim(const fs::path& path, const std::string& owner, const Usable& usable) {
    return path.parent_path() / claim(path.parent_path(), path.filename().string(), owner, usable);
}

bool NameClaims::claimed(const fs::path& path) const {
    const std::optional<FoldedName> key = folded_if_known(path);
    return key && holders_.contains(*key);
}

bool NameClaims::claimed_by_other(const fs::path& path, const std::string& owner) const {
    const std::optional<FoldedName> key = folded_if_known(path);
    if (!key) return false;
    const auto holder = holders_.find(*key);
    return holder != holders_.end() && holder->second.owner != owner;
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
