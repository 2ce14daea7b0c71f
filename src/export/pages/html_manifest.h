#pragma once

// The entries of an HTML export's manifest ("export-index.json"): for each
// page, its note and notebook, as the index page lists them. A run keeps an
// entry for every page of the export until its end, so an entry this
// version writes is held as a plain record, not as a JSON value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace larkbox::exports {

// An entry as this version writes it.
struct ManifestEntry {
    std::string title;
    std::string note_guid;
    std::string created;
    std::int64_t created_ts = 0;  // milliseconds
    std::string updated;
    std::int64_t updated_ts = 0;
    std::vector<std::string> tags;
    std::string notebook_name;
    std::optional<std::string> notebook_stack;  // written as null when unset
};

// An entry of the file: this version's, or one of another shape (an
// earlier version's, an edited file's), kept as it was read.
using ManifestNote = std::variant<ManifestEntry, nlohmann::ordered_json>;

// The entries by page path relative to the output root, in the order the
// manifest file lists them.
using ManifestNotes = std::map<std::string, ManifestNote>;

// The record for a value read from the file: a ManifestEntry when it has
// exactly the members, order and types this version writes, so that it is
// written back as it was.
ManifestNote manifest_note_from_json(nlohmann::ordered_json value);
nlohmann::ordered_json manifest_note_json(const ManifestNote& note);

}  // namespace larkbox::exports
