/*
 * Converts manifest entries between the file's JSON and the record a run holds in memory. A value
 * becomes a record only when it matches the written form exactly; any other value stays JSON and
 * is given back unchanged. Writing a record lists its members in the order that reading expects.
 */
#include "export/pages/html_manifest.h"

#include <limits>
#include <utility>

namespace larkbox::exports {

using nlohmann::ordered_json;

namespace {

// The order counts, as has_entry_shape compares names by position. It must match
// manifest_note_json, or entries written there would be read back as plain JSON.
constexpr const char* MEMBERS[] = {"title",      "note_guid", "created",       "created_ts",    "updated",
                                   "updated_ts", "tags",      "notebook_name", "notebook_stack"};

// A whole number as a signed 64-bit one, written back with the same digits.
bool fits_int64(const ordered_json& value) {
    // The parser stores whole numbers without a minus sign as unsigned. 9223372036854775807 is the
    // largest that fits; one more would turn negative in the record.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return value.is_number_integer();
}

bool has_entry_shape(const ordered_json& value) {
    if (!value.is_object() || value.size() != std::size(MEMBERS)) return false;
    std::size_t i = 0;
    // The size test above keeps `i` within MEMBERS. Once the loop passes, every name is present,
    // which the lookups below need: on a const value they must not ask for a missing member.
    for (const auto& [name, member] : value.items()) {
        if (name != MEMBERS[i++]) return false;
    }
    for (const char* text : {"title", "note_guid", "created", "updated", "notebook_name"})
        if (!value[text].is_string()) return false;
    if (!fits_int64(value["created_ts"]) || !fits_int64(value["updated_ts"])) return false;
    const ordered_json& tags = value["tags"];
    if (!tags.is_array()) return false;
    for (const ordered_json& tag : tags)
        if (!tag.is_string()) return false;
    return value["notebook_stack"].is_string() || value["notebook_stack"].is_null();
}

}  // namespace

ManifestNote manifest_note_from_json(ordered_json value) {
    if (!has_entry_shape(value)) return value;
    ManifestEntry entry;
    entry.title = value["title"].get<std::string>();
    entry.note_guid = value["note_guid"].get<std::string>();
    entry.created = value["created"].get<std::string>();
    entry.created_ts = value["created_ts"].get<std::int64_t>();
    entry.updated = value["updated"].get<std::string>();
    entry.updated_ts = value["updated_ts"].get<std::int64_t>();
    entry.tags = value["tags"].get<std::vector<std::string>>();
    entry.notebook_name = value["notebook_name"].get<std::string>();
    if (value["notebook_stack"].is_string()) entry.notebook_stack = value["notebook_stack"].get<std::string>();
    return entry;
}

ordered_json manifest_note_json(const ManifestNote& note) {
    if (const auto* json = std::get_if<ordered_json>(&note)) return *json;
    const ManifestEntry& entry = std::get<ManifestEntry>(note);
    return {{"title", entry.title},
            {"note_guid", entry.note_guid},
            {"created", entry.created},
            {"created_ts", entry.created_ts},
            {"updated", entry.updated},
            {"updated_ts", entry.updated_ts},
            {"tags", entry.tags},
            {"notebook_name", entry.notebook_name},
            {"notebook_stack", entry.notebook_stack ? ordered_json(*entry.notebook_stack) : ordered_json()}};
}

}  // namespace larkbox::exports
