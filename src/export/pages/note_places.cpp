/*
 * Records one output path per note under its lower-cased guid and derives links and wiki names
 * from it. place() cuts each path after its last slash and stores the folder text once in
 * folders_, the note holding only its number; relative_path() joins the two again, and link_from()
 * and wiki_name() build on that.
 */
#include "export/pages/note_places.h"

#include <filesystem>
#include <utility>

#include "common/case_fold.h"
#include "common/unicode_text.h"
#include "export/pages/link_path.h"

namespace larkbox::exports {

namespace fs = std::filesystem;

void NotePlaces::place(const std::string& guid, const std::string& relative_path) {
    std::string key = ascii_lower(guid);
    if (key.empty() || places_.contains(key)) return;
    // Counted after the duplicate check, so placing a guid twice cannot make a unique name look
    // repeated.
    if (counts_stems_) ++stems_[fold_case(fs::path(relative_path).stem().string())];
    const std::size_t slash = relative_path.rfind('/');
    const std::size_t split = slash == std::string::npos ? 0 : slash + 1;
    // The number offered is the index the push_back below fills, so folder numbers and folders_
    // stay in step.
    const auto [folder, added] = folder_numbers_.try_emplace(relative_path.substr(0, split),
                                                             static_cast<std::uint32_t>(folders_.size()));
    if (added) folders_.push_back(folder->first);
    places_.emplace(std::move(key), Place{folder->second, relative_path.substr(split)});
}

const NotePlaces::Place* NotePlaces::find(const std::string& guid) const {
    const auto it = places_.find(ascii_lower(guid));
    return it == places_.end() ? nullptr : &it->second;
}

std::optional<std::string> NotePlaces::relative_path(const std::string& guid) const {
    const Place* place = find(guid);
    if (!place) return std::nullopt;
    return folders_[place->folder] + place->file;
}

std::optional<std::string> NotePlaces::link_from(const std::string& from_folder, const std::string& guid) const {
    const std::optional<std::string> relative = relative_path(guid);
    if (!relative) return std::nullopt;
    // From folder "A", a note at "B/n.md" is linked as "../B/n.md".
    return percent_encode_path(fs::path(*relative).lexically_relative(fs::path(from_folder)).generic_string());
}

std::optional<std::string> NotePlaces::wiki_name(const std::string& guid) const {
    const std::optional<std::string> relative = relative_path(guid);
    if (!relative) return std::nullopt;
    const fs::path path(*relative);
    const std::string stem = path.stem().string();
    const auto count = stems_.find(fold_case(stem));
    // "Work/Plan.md" and "Home/plan.md" share one folded stem, so they become "Work/Plan" and
    // "Home/plan".
    if (count != stems_.end() && count->second > 1) return (path.parent_path() / stem).generic_string();
    return stem;
}

}  // namespace larkbox::exports
