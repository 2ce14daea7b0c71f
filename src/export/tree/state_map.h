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
    // The entry of the key, or null when there is none.
    const nlohmann::ordered_json* find(const std::string& key) const;
    bool contains(const std::string& key) const { return entries_.contains(key); }
    // The entry of the key; a new null entry, listed last, when there was none.
    // Counts as a change: the caller may change the entry through it.
    nlohmann::ordered_json& operator[](const std::string& key);
    // Sets the key's entry, listed last when it is new; a key given again
    // keeps its place and takes the later entry, as a JSON object read twice
    // the same key would.
    void insert(std::string key, nlohmann::ordered_json entry);
    void erase(const std::string& key);
    // Calls `visit(key, entry)` for every entry, in no set order; counts as
    // a change.
    template <typename Visit>
    void for_each(Visit visit) {
        ++revision_;
        for (auto& [key, slot] : entries_) visit(key, slot.entry);
    }
    template <typename Visit>
    void for_each(Visit visit) const {
        for (const auto& [key, slot] : entries_) visit(key, slot.entry);
    }
    // Drops every entry for which `keep(key, entry)` is false.
    template <typename Keep>
    void keep_if(Keep keep) {
        if (std::erase_if(entries_, [&](const auto& item) { return !keep(item.first, item.second.entry); }) > 0)
            ++revision_;
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Grows with every change (or access that may change an entry), so that
    // a state saved at this revision need not be written again until it moves.
    std::uint64_t revision() const { return revision_; }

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
    std::uint64_t revision_ = 0;
};

}  // namespace larkbox::exports
