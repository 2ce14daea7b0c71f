#include "export/tree/name_claims.h"

#include <string_view>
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

// The last part of a name, as fs::path::filename() gives it on POSIX, without
// parsing the whole path: a claim looks at it at every lookup.
std::string_view last_part(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string folded_last_part(const std::string& name) { return fold_case(last_part(name)); }

// A name of one part lies in the folder given with it; others need the
// whole path looked at.
bool single_part(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

// The folder a name lies in, folded.
std::string folded_folder(const fs::path& folder, const std::string& name) {
    return fold_case((folder / name).parent_path().string());
}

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

std::optional<std::uint32_t> NameClaims::known_folder(const fs::path& folder, const std::string& name) const {
    const bool single = single_part(name);
    if (single)
        if (const auto given = given_folders_.find(folder.native()); given != given_folders_.end())
            return given->second;
    const auto known = folders_.find(folded_folder(folder, name));
    if (known == folders_.end()) return std::nullopt;
    if (single) given_folders_.emplace(folder.native(), known->second);
    return known->second;
}

NameClaims::FoldedName NameClaims::folded(const fs::path& folder, const std::string& name) {
    // As the whole path folds: a name of several parts counts in the folder
    // its last part lies in.
    std::optional<std::uint32_t> number = known_folder(folder, name);
    if (!number) {
        number = folders_.try_emplace(folded_folder(folder, name), static_cast<std::uint32_t>(folders_.size()))
                     .first->second;
        if (single_part(name)) given_folders_.emplace(folder.native(), *number);
    }
    return {*number, folded_last_part(name)};
}

std::optional<NameClaims::FoldedName> NameClaims::folded_if_known(const fs::path& folder,
                                                                 const std::string& name) const {
    const std::optional<std::uint32_t> number = known_folder(folder, name);
    if (!number) return std::nullopt;
    return FoldedName{*number, folded_last_part(name)};
}

std::string NameClaims::claim(const fs::path& folder, const std::string& name, const std::string& owner,
                              const Usable& usable) {
    FoldedName asked = folded(folder, name);
    if (const auto held = claims_.find(asked); held != claims_.end() && held->owner == owner && held->asked)
        return held->name;
    if (const auto given = numbered_.find({asked, owner}); given != numbered_.end()) return given->second;
    // The numbered forms of a name of one part lie in its folder.
    const auto key_of = [&](const std::string& candidate) {
        return single_part(name) ? FoldedName{asked.folder, folded_last_part(candidate)} : folded(folder, candidate);
    };
    const auto free = [&](const std::string& candidate, const FoldedName& key) {
        const auto held = claims_.find(key);
        if (held != claims_.end()) return held->owner == owner;
        return !usable || usable(folder, candidate);
    };
    const std::string* chosen = &name;
    std::string numbered;
    FoldedName given = asked;
    for (std::size_t i = 1; !free(*chosen, given); ++i) {
        numbered = numbered_name(name, i);
        chosen = &numbered;
        given = key_of(numbered);
    }
    if (!claims_.contains(given)) claims_.insert(Claim{given.folder, *chosen, owner});
    // Where the owner holds the name it asked for, as asked, the answer is
    // the claim itself; only the others need a place of their own.
    if (const auto kept = claims_.find(asked); kept != claims_.end() && kept->owner == owner && kept->name == *chosen)
        kept->asked = true;
    else
        numbered_.emplace(std::pair{std::move(asked), owner}, *chosen);
    return *chosen;
}

fs::path NameClaims::claim(const fs::path& path, const std::string& owner, const Usable& usable) {
    return path.parent_path() / claim(path.parent_path(), path.filename().string(), owner, usable);
}

bool NameClaims::claimed(const fs::path& path) const {
    const std::optional<FoldedName> key = folded_if_known(path.parent_path(), path.filename().string());
    return key && claims_.contains(*key);
}

bool NameClaims::claimed_by_other(const fs::path& path, const std::string& owner) const {
    return claimed_by_other(path.parent_path(), path.filename().string(), owner);
}

bool NameClaims::claimed_by_other(const fs::path& folder, const std::string& name, const std::string& owner) const {
    const std::optional<FoldedName> key = folded_if_known(folder, name);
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
    auto listed = folders_.find(folder.native());
    if (listed == folders_.end()) {
        Listing listing;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            listing.names.insert(fold_case(it->path().filename().string()));
        // A folder that is not there yet holds only what is added later.
        listing.whole = !error || error == std::errc::no_such_file_or_directory;
        listed = folders_.emplace(folder.native(), std::move(listing)).first;
    }
    // A folder that could not be read whole, or a name that reaches into
    // another folder, is looked at on disk in any case.
    if (added_ == Added::by_anyone || !listed->second.whole || !single_part(name)) {
        std::error_code ignored;
        if (fs::exists(folder / name, ignored)) return true;
    }
    return listed->second.names.contains(fold_case(name));
}

}  // namespace larkbox::exports
