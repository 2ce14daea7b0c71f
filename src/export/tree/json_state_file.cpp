/*
 * Turns the JSON text of a state file into hashed maps plus leftover members, and writes such text
 * back through a staged file. Both kinds of reader, with named map members or with the whole
 * object as one map, end in the same internal parse, which works on slices of one shared text. A
 * failed read or parse comes back as an empty result or nullopt rather than partial content.
 */
#include "export/tree/json_state_file.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/file_text.h"
#include "common/json_scan.h"
#include "export/tree/staged_file.h"

namespace larkbox::exports {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text is checked whole first, so that a damaged or cut-off file gives
// nothing rather than the entries before the damage. Entries are then
// either kept as slices of the text or parsed one by one: the maps are never
// held as one JSON value. Without names, the top object as a whole is the
// one map, under "".
std::optional<StateFileContent> parse(const std::shared_ptr<const std::string>& source,
                                      const std::vector<std::string>* map_members, StateEntries entries) {
    const std::string_view text = *source;
    // Skipped as the JSON library skips it.
    const std::size_t start = skip_json_blanks(text, text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
    const std::size_t end = json_value_end(text, start);
    // Only blanks may follow the object: `{} x` stops at the x and `[1]` fails on its first
    // character, so both give nullopt.
    if (end == std::string_view::npos || skip_json_blanks(text, end) != text.size() || text[start] != '{')
        return std::nullopt;
    const std::string_view top = text.substr(start, end - start);

    StateFileContent content;
    std::string_view name;
    std::string_view value;
    const auto read_map = [&](StateMap& map, std::string_view object) {
        // Entries inserted as text are slices of the source, so the map has to hold the source for
        // as long as it holds them.
        if (entries == StateEntries::as_text) map.keep_text(source);
        JsonObjectMembers members(object);
        std::string_view key;
        std::string_view entry;
        while (members.next(key, entry)) {
            if (entries == StateEntries::as_text)
                map.insert_text(json_string_value(key).value_or(""), entry);
            else
                map.insert(json_string_value(key).value_or(""), ordered_json::parse(entry, nullptr, false));
        }
    };
    if (!map_members) {
        read_map(content.maps[""], top);
    } else {
        JsonObjectMembers members(top);
        while (members.next(name, value)) {
            std::string key = json_string_value(name).value_or("");
            if (std::find(map_members->begin(), map_members->end(), key) != map_members->end()) {
                StateMap map;
                if (value.starts_with('{')) read_map(map, value);
                // Assigned, not merged: if a name comes up twice, the later map replaces the
                // earlier one whole.
                content.maps[key] = std::move(map);
            } else {
                content.members[key] = ordered_json::parse(value, nullptr, false);
            }
        }
    }
    // Set only on success, which lets a caller tell a file holding `{}` from one that could not be
    // parsed.
    content.read = true;
    return content;
}

}  // namespace

// The map is moved out and its entry erased, so a second call for the same name gives an empty
// map.
StateMap StateFileContent::take_map(const std::string& name) {
    const auto it = maps.find(name);
    if (it == maps.end()) return {};
    StateMap map = std::move(it->second);
    maps.erase(it);
    return map;
}

StateFileContent parse_state_text(std::string_view text, const std::vector<std::string>& map_members) {
    // The view owns nothing, so the text is copied into a string that parse can share.
    return parse_state_text(std::make_shared<const std::string>(text), map_members, StateEntries::parsed);
}

StateFileContent parse_state_text(std::shared_ptr<const std::string> text, const std::vector<std::string>& map_members,
                                  StateEntries entries) {
    std::optional<StateFileContent> content = parse(text, &map_members, entries);
    return content ? std::move(*content) : StateFileContent();
}

StateFileContent read_state_file(const std::filesystem::path& path, const std::vector<std::string>& map_members) {
    std::optional<std::string> text = read_file_text(path);
    if (!text) return {};
    return parse_state_text(std::make_shared<const std::string>(std::move(*text)), map_members, StateEntries::parsed);
}

std::optional<StateMap> read_state_map_file(const std::filesystem::path& path) {
    std::optional<std::string> text = read_file_text(path);
    if (!text) return std::nullopt;
    // Null instead of a name list selects the whole-object form, whose map is stored under the ""
    // taken out below; a file holding `{}` thus gives an empty map, not nullopt.
    std::optional<StateFileContent> content =
        parse(std::make_shared<const std::string>(std::move(*text)), nullptr, StateEntries::parsed);
    if (!content) return std::nullopt;
    return content->take_map("");
}

void write_text_file(const std::filesystem::path& path, const std::string& text, ExportAccess access) {
    StagedFile file(path, access);
    file.write(text);
    // Reached only when the write did not throw, so a failed write is never committed.
    file.commit();
}

}  // namespace larkbox::exports
