#pragma once

// The names one export run gives out, compared as the file systems that
// ignore letter case compare them (exFAT and FAT on USB sticks and SD cards,
// NTFS, APFS as macOS sets it up): notebooks "Case twin" and "case twin", or
// notes "Same" and "SAME", must not end as one file there, and an export
// made on a disk that keeps letter case must still copy onto one that does
// not. Whoever claims a name first keeps it; the others get numbered names,
// so a run over the same notes in the same order always gives the same names.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace larkbox::exports {

class NameClaims {
public:
    // Whether a free candidate name in the folder may be used (say, no file
    // of that name is there already).
    using Usable = std::function<bool(const std::filesystem::path& folder, const std::string& name)>;

    // The name for `owner` in `folder`: `name` (already cleaned) when no
    // other owner holds it in any letter case and `usable` allows it, else
    // the first free numbered name ("Same (1).enex"). Asked again for the
    // same name, the owner gets the same answer.
    std::string claim(const std::filesystem::path& folder, const std::string& name, const std::string& owner,
                      const Usable& usable = {});
    std::filesystem::path claim(const std::filesystem::path& path, const std::string& owner,
                                const Usable& usable = {});
    // Whether an owner holds the path (in any letter case) in this run, and
    // whether that owner is another than `owner`.
    bool claimed(const std::filesystem::path& path) const;
    bool claimed_by_other(const std::filesystem::path& path, const std::string& owner) const;
    bool claimed_by_other(const std::filesystem::path& folder, const std::string& name,
                          const std::string& owner) const;

private:
    // A name in a folder, both case folded. Folders are numbered as they
    // come: a run of many notes holds each folder's path once, not once for
    // every name claimed in it.
    struct FoldedName {
        std::uint32_t folder;
        std::string name;
        bool operator==(const FoldedName&) const = default;
        auto operator<=>(const FoldedName&) const = default;
    };
    // A name held in a folder. It is found by the folder and the name
    // folded, and the folded text is made again from the name as given when
    // asked for, not kept beside it: a run claims a name for every file.
    struct Claim {
        std::uint32_t folder;
        std::string name;  // as given; its last part folds to the key
        std::string owner;
        // The owner asked for this name itself and got it as it is: the
        // answer when it asks again.
        mutable bool asked = false;
    };
    struct ClaimHash {
        using is_transparent = void;
        std::size_t operator()(const FoldedName& key) const;
        std::size_t operator()(const Claim& claim) const;
    };
    struct ClaimEqual {
        using is_transparent = void;
        bool operator()(const Claim& a, const Claim& b) const;
        bool operator()(const FoldedName& key, const Claim& claim) const;
        bool operator()(const Claim& claim, const FoldedName& key) const { return (*this)(key, claim); }
    };

    FoldedName folded(const std::filesystem::path& folder, const std::string& name);
    std::optional<FoldedName> folded_if_known(const std::filesystem::path& folder, const std::string& name) const;
    // The number of the folder that `name` lies in, if the run has one for
    // it yet: its path is folded once, not at every name claimed in it.
    std::optional<std::uint32_t> known_folder(const std::filesystem::path& folder, const std::string& name) const;

    // By folded path.
    std::unordered_map<std::string, std::uint32_t> folders_;
    // By the path as callers give it: a run asks in a few folders again and
    // again, and folding a whole path for each name cost more than the rest
    // of the claim. Filled by lookups too, hence mutable.
    mutable std::unordered_map<std::string, std::uint32_t> given_folders_;
    std::unordered_set<Claim, ClaimHash, ClaimEqual> claims_;
    // The other answers: to an ask for a name another owner held, or that
    // could not be used (twins of a name: few), or in another letter case
    // than the name the owner holds; by the name asked for and the owner.
    std::map<std::pair<FoldedName, std::string>, std::string> numbered_;
};

// The i-th numbered form of a name, "stem (i)suffix", kept within the file
// name limit.
std::string numbered_name(const std::string& name, std::size_t i);

// Whether the folder holds an entry of that name, or one whose name folds
// like it: what a file system ignoring letter case would call the same name.
// The folder's names are read once per object, when it is first asked
// about; a name is also looked up on disk, for entries added since.
class FoldedListing {
public:
    // Folders that only the run adds to, and only names it claims (say, a
    // notebook's folder of pages): the listing answers alone, as the lookup
    // on disk cost a run more than all else it does for a note's name.
    enum class Added { by_anyone, only_claimed };
    explicit FoldedListing(Added added = Added::by_anyone) : added_(added) {}

    bool holds(const std::filesystem::path& folder, const std::string& name);

private:
    struct Listing {
        std::unordered_set<std::string> names;  // folded
        // Read to the end (or not there yet).
        bool whole = false;
    };
    Added added_;
    std::unordered_map<std::string, Listing> folders_;
};

}  // namespace larkbox::exports
