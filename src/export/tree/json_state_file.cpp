#include "export/tree/json_state_file.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/file_text.h"
#include "export/tree/staged_file.h"

namespace larkbox::exports {

namespace {

using nlohmann::ordered_json;

// Reads the parser's events into a StateFileContent. The entries of the maps
// (and the other members) are small values, built as JSON values; the maps
// themselves are never held as one.
class StateFileReader final : public nlohmann::json_sax<ordered_json> {
public:
    // Without names, the top object as a whole is the one map, under "".
    explicit StateFileReader(const std::vector<std::string>* map_members) : map_members_(map_members) {}

    StateFileContent content;

    bool null() override { return put(nullptr, false); }
    bool boolean(bool value) override { return put(value, false); }
    bool number_integer(number_integer_t value) override { return put(value, false); }
    bool number_unsigned(number_unsigned_t value) override { return put(value, false); }
    bool number_float(number_float_t value, const string_t&) override { return put(value, false); }
    bool string(string_t& value) override { return put(std::move(value), false); }
    bool binary(binary_t&) override { return false; }  // never in JSON text
    bool start_object(std::size_t) override { return put(ordered_json::object(), true); }
    bool start_array(std::size_t) override { return put(ordered_json::array(), true); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool key(string_t& name) override {
        if (building_) {
            member_name_ = std::move(name);
        } else if (level_ == Level::map) {
            pending_ = Pending::entry;
            pending_key_ = std::move(name);
        } else {
            const bool map = std::find(map_members_->begin(), map_members_->end(), name) != map_members_->end();
            pending_ = map ? Pending::map : Pending::member;
            pending_key_ = std::move(name);
        }
        return true;
    }

private:
    // Where the reader is outside the value it builds.
    enum class Level { outside, top, map };
    // What the value after a key becomes.
    enum class Pending { member, map, entry };

    bool put(ordered_json value, bool opens) {
        if (building_) {
            ordered_json& parent = *open_.back();
            ordered_json* slot = nullptr;
            if (parent.is_array()) {
                parent.push_back(std::move(value));
                slot = &parent.back();
            } else {
                slot = &parent[member_name_];
                *slot = std::move(value);
            }
            // Siblings are added only once this one is closed, so the
            // pointer holds while it is open.
            if (opens) open_.push_back(slot);
            return true;
        }
        if (level_ == Level::outside) {
            if (!value.is_object()) return false;
            level_ = map_members_ ? Level::top : Level::map;
            if (!map_members_) map_ = &content.maps[""];
            return true;
        }
        if (level_ == Level::top && pending_ == Pending::map && value.is_object()) {
            map_ = &content.maps[pending_key_];
            *map_ = StateMap();
            level_ = Level::map;
            return true;
        }
        building_ = true;
        value_ = std::move(value);
        if (opens)
            open_.push_back(&value_);
        else
            built();
        return true;
    }

    bool end() {
        if (building_) {
            open_.pop_back();
            if (open_.empty()) built();
            return true;
        }
        if (level_ == Level::map && map_members_) {
            level_ = Level::top;
            return true;
        }
        level_ = Level::outside;
        return true;
    }

    void built() {
        building_ = false;
        switch (pending_) {
        case Pending::entry:
            map_->insert(std::move(pending_key_), std::move(value_));
            break;
        case Pending::map:  // of another kind: no entries
            content.maps[pending_key_] = StateMap();
            break;
        case Pending::member:
            content.members[pending_key_] = std::move(value_);
            break;
        }
    }

    const std::vector<std::string>* map_members_;
    Level level_ = Level::outside;
    Pending pending_ = Pending::member;
    std::string pending_key_;
    StateMap* map_ = nullptr;
    // The value being built, its open objects and arrays, and the name of
    // the next member of the innermost open object.
    bool building_ = false;
    ordered_json value_;
    std::vector<ordered_json*> open_;
    std::string member_name_;
};

std::optional<StateFileContent> parse(std::string_view text, const std::vector<std::string>* map_members) {
    StateFileReader reader(map_members);
    if (!ordered_json::sax_parse(text, &reader)) return std::nullopt;
    reader.content.read = true;
    return std::move(reader.content);
}

}  // namespace

StateMap StateFileContent::take_map(const std::string& name) {
    const auto it = maps.find(name);
    if (it == maps.end()) return {};
    StateMap map = std::move(it->second);
    maps.erase(it);
    return map;
}

StateFileContent parse_state_text(std::string_view text, const std::vector<std::string>& map_members) {
    std::optional<StateFileContent> content = parse(text, &map_members);
    return content ? std::move(*content) : StateFileContent();
}

StateFileContent read_state_file(const std::filesystem::path& path, const std::vector<std::string>& map_members) {
    const std::optional<std::string> text = read_file_text(path);
    if (!text) return {};
    return parse_state_text(*text, map_members);
}

std::optional<StateMap> read_state_map_file(const std::filesystem::path& path) {
    const std::optional<std::string> text = read_file_text(path);
    if (!text) return std::nullopt;
    std::optional<StateFileContent> content = parse(*text, nullptr);
    if (!content) return std::nullopt;
    return content->take_map("");
}

void write_text_file(const std::filesystem::path& path, const std::string& text, ExportAccess access) {
    StagedFile file(path, access);
    file.write(text);
    file.commit();
}

}  // namespace larkbox::exports
