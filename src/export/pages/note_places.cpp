#include "export/pages/note_places.h"

#include <filesystem>
#include <utility>

#include "common/case_fold.h"
#include "common/unicode_text.h"
#include "export/pages/link_path.h"

namespace larkbox::exports {

namespace fs = std::filesystem;

void NotePlaces::place(const std::string& guid, const std::string& relative_path) {
    const std::string key = ascii_lower(guid);
    if (key.empty() || places_.contains(key)) return;
    ++stems_[fold_case(fs::path(relative_path).stem().string())];
    places_.emplace(key, relative_path);
}

const std::string* NotePlaces::relative_path(const std::string& guid) const {
    const auto it = places_.find(ascii_lower(guid));
    return it == places_.end() ? nullptr : &it->second;
}

std::optional<std::string> NotePlaces::link_from(const std::string& from_folder, const std::string& guid) const {
    const std::string* relative = relative_path(guid);
    if (!relative) return std::nullopt;
    return percent_encode_path(fs::path(*relative).lexically_relative(fs::path(from_folder)).generic_string());
}

std::optional<std::string> NotePlaces::wiki_name(const std::string& guid) const {
    const std::string* relative = relative_path(guid);
    if (!relative) return std::nullopt;
    const fs::path path(*relative);
    const std::string stem = path.stem().string();
    const auto count = stems_.find(fold_case(stem));
    if (count != stems_.end() && count->second > 1) return (path.parent_path() / stem).generic_string();
    return stem;
}

}  // namespace larkbox::exports
