#pragma once

// The small JSON files the Markdown, HTML and attachment exporters keep in
// their output folders (only-modified state, the HTML manifest), and the
// ENEX export's state.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/tree/export_tree.h"
#include "export/tree/state_map.h"

namespace larkbox::exports {

// A state file's JSON object: the members that hold an entry per note or
// file (`maps`, each an object of key -> entry), and the others as they are.
struct StateFileContent {
    // Whether the text was a JSON object (else everything is empty).
    bool read = false;
    nlohmann::ordered_json members = nlohmann::ordered_json::object();
    std::unordered_map<std::string, StateMap> maps;

    // The map of the member, taken out; empty when the file had none.
    StateMap take_map(const std::string& name);
};

// How the entries of the maps are kept: as JSON values, or as their text,
// each parsed when it is looked at (StateMap::insert_text). Text costs less
// to read, keep and drop; its maps are for one thread at a time.
enum class StateEntries { parsed, as_text };

// The members named in `map_members` are read entry by entry straight into
// hashed maps, so that reading a file takes time in proportion to its size
// (a JSON object of ordered members is searched from its start for every
// key it gets). A member of those names that is no object gives an empty
// map. The whole content is empty when the text is malformed or holds
// another kind of value than an object.
StateFileContent parse_state_text(std::string_view text, const std::vector<std::string>& map_members);
// The same, the maps keeping the text when their entries are kept as text.
StateFileContent parse_state_text(std::shared_ptr<const std::string> text, const std::vector<std::string>& map_members,
                                  StateEntries entries);
// The same for a file; a missing or unreadable one is empty.
StateFileContent read_state_file(const std::filesystem::path& path, const std::vector<std::string>& map_members);
// A file whose object as a whole is one map of key -> entry; none when the
// file is missing, unreadable, malformed or no object.
std::optional<StateMap> read_state_map_file(const std::filesystem::path& path);

// Written under a temporary name and renamed into place so that an
// interrupted run keeps the old file; the text made by a JsonTextWriter
// (indented by two blanks, non-ASCII as itself).
void write_text_file(const std::filesystem::path& path, const std::string& text,
                     ExportAccess access = ExportAccess::owner_only);

}  // namespace larkbox::exports
