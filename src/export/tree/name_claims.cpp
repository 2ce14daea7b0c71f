#include "export/tree/name_claims.h"

#include <system_error>

#include <fmt/format.h>

#include "common/case_fold.h"
#include "export/tree/safe_path.h"

namespace larkbox::exports {

namespace fs = std::filesystem;

namespace {

std::size_t folded_hash(std::uint32_t folder, const std::string& folded_name) {
    return std::hash<std::string>()(folded_name) ^ (static_cast<std::size_t>(folder) * 0x9e3779b97f4a7c15ull);
}

std::string folded_last_part(const std::string& name) { return fold_case(fs::path(name).filename().string()); }

}  // namespace

std::size_t NameClaims::ClaimHash::operator()(const FoldedName& key) const {
    return folded_hash(key.folder, key.name);
}

std::size_t NameClaims::ClaimHash::operator()(const Claim& claim) const {
    return folded_hash(claim.folder, folded_last_part(claim.name));
}

bool NameClaims::ClaimEqual::operator()(const Claim& a, const Claim& b) const {
    return a.folder == b.folder && folded_last_part(a.name) == folded_last_part(b.name);
}

bool NameClaims::ClaimEqual::operator()(const FoldedName& key, const Claim& claim) const {
    return key.folder == claim.folder && key.name == folded_last_part(claim.name);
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
    if (const auto held = claims_.find(asked); held != claims_.end() && held->owner == owner && held->asked)
        return held->name;
    if (const auto given = numbered_.find({asked, owner}); given != numbered_.end()) return given->second;
    const auto free = [&](const std::string& candidate) {
        const auto held = claims_.find(folded(folder, candidate));
        if (held != claims_.end()) return held->owner == owner;
        return !usable || usable(folder, candidate);
    };
    std::string chosen = name;
    for (std::size_t i = 1; !free(chosen); ++i) chosen = numbered_name(name, i);
    const FoldedName given = folded(folder, chosen);
    if (!claims_.contains(given)) claims_.insert(Claim{given.folder, chosen, owner});
    // Where the owner holds the name it asked for, as asked, the answer is
    // the claim itself; only the others need a place of their own.
    if (const auto kept = claims_.find(asked); kept != claims_.end() && kept->owner == owner && kept->name == chosen)
        kept->asked = true;
    else
        numbered_.emplace(std::pair{std::move(asked), owner}, chosen);
    return chosen;
}

fs::path NameClaims::claim(const fs::path& path, const std::string& owner, const Usable& usable) {
    return path.parent_path() / claim(path.parent_path(), path.filename().string(), owner, usable);
}

bool NameClaims::claimed(const fs::path& path) const {
    const std::optional<FoldedName> key = folded_if_known(path);
    return key && claims_.contains(*key);
}

bool NameClaims::claimed_by_other(const fs::path& path, const std::string& owner) const {
    const std::optional<FoldedName> key = folded_if_known(path);
    if (!key) return false;
    const auto held = claims_.find(*key);
    return held != claims_.end() && held->owner != owner;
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
