#pragma once

// One map of an export state file (key -> entry), looked up once per note:
// hashed, so that a run over many notes does not search the map from its
// start for each one, while the file still lists the entries in the order
// they came (as read, then as added).

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace larkbox::exports {

class StateMap {
public:
    StateMap() = default;
    // The members of a JSON object, taken over; any other value gives an
    // empty map.
    explicit StateMap(nlohmann::ordered_json object);

    // The entry of the key, or null when there is none.
    const nlohmann::ordered_json* find(const std::string& key) const;
    bool contains(const std::string& key) const { return entries_.contains(key); }
    // The entry of the key; a new null entry, listed last, when there was none.
    nlohmann::ordered_json& operator[](const std::string& key);
    void erase(const std::string& key) { entries_.erase(key); }
    // Calls `visit(key, entry)` for every entry, in no set order.
    template <typename Visit>
    void for_each(Visit visit) {
        for (auto& [key, slot] : entries_) visit(key, slot.entry);
    }
    // Drops every entry for which `keep(key, entry)` is false.
    template <typename Keep>
    void keep_if(Keep keep) {
        std::erase_if(entries_, [&](const auto& item) { return !keep(item.first, item.second.entry); });
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    using Member = std::pair<const std::string*, const nlohmann::ordered_json*>;
    // Every entry with its key, in the file's order.
    std::vector<Member> in_order() const;
    // Writes the map as one JSON object, in the file's order.
    void write(JsonTextWriter& writer) const;

private:
    struct Slot {
        nlohmann::ordered_json entry;
        std::uint64_t order = 0;
    };
    std::unordered_map<std::string, Slot> entries_;
    std::uint64_t next_order_ = 0;
};

}  // namespace larkbox::exports
