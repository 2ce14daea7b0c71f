#pragma once

// One map of an export state file (key -> entry), looked up once per note:
// hashed, so that a run over many notes does not search the map from its
// start for each one, while the file still lists the entries in the order
// they came (as read, then as added).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace larkbox::exports {

// A look at one entry, or at an object inside one, without building it as
// a JSON value when it is still the text it was read as. Valid while the
// map is not changed.
class StateEntry {
public:
    explicit StateEntry(const nlohmann::ordered_json& value) : value_(&value) {}
    // Well-formed JSON text (see json_scan.h).
    explicit StateEntry(std::string_view text) : text_(text) {}

    bool is_object() const;
    // The member's value when it is a string, an integer, an object; none
    // when there is no such member or it holds another kind of value. Of a
    // member written twice, the later value counts, as a JSON parse keeps it.
    std::optional<std::string> text(std::string_view member) const;
    std::optional<std::int64_t> integer(std::string_view member) const;
    std::optional<StateEntry> object(std::string_view member) const;
    // Whether the member is an array of exactly these strings.
    bool holds_texts(std::string_view member, const std::vector<std::string>& texts) const;

private:
    std::optional<std::string_view> member_text(std::string_view member) const;
    const nlohmann::ordered_json* member_value(std::string_view member) const;

    const nlohmann::ordered_json* value_ = nullptr;
    std::string_view text_;
};

class StateMap {
public:
    // The entry of the key, or null when there is none.
    const nlohmann::ordered_json* find(const std::string& key) const;
    // The same, read where it lies when it is still text as read (cheaper
    // when only a few members are wanted).
    std::optional<StateEntry> entry(const std::string& key) const;
    bool contains(const std::string& key) const { return entries_.contains(key); }
    // The entry of the key; a new null entry, listed last, when there was none.
    // Counts as a change: the caller may change the entry through it.
    nlohmann::ordered_json& operator[](const std::string& key);
    // Sets the key's entry, listed last when it is new; a key given again
    // keeps its place and takes the later entry, as a JSON object read twice
    // the same key would.
    void insert(std::string key, nlohmann::ordered_json entry);
    // The same for an entry kept as its text, a well-formed JSON value that
    // lies in `source` (see keep_text): it is parsed only when looked at as
    // a JSON value, and written back as it is until it changes. Reading a
    // state of many entries then costs little more than checking its text,
    // and dropping it no more than a few allocations per entry.
    void insert_text(std::string key, std::string_view text);
    void keep_text(std::shared_ptr<const std::string> source) { source_ = std::move(source); }
    void erase(const std::string& key);
    // Calls `visit(key, entry)` for every entry, in no set order; counts as
    // a change.
    template <typename Visit>
    void for_each(Visit visit) {
        ++revision_;
        for (auto& [key, slot] : entries_) visit(key, changeable(slot));
    }
    template <typename Visit>
    void for_each(Visit visit) const {
        for (const auto& [key, slot] : entries_) visit(key, parsed(slot));
    }
    // Calls `visit(key, StateEntry)` for every entry, in no set order.
    template <typename Visit>
    void for_each_entry(Visit visit) const {
        for (const auto& [key, slot] : entries_) visit(key, look(slot));
    }
    // Drops every entry for which `keep(key, entry)` is false.
    template <typename Keep>
    void keep_if(Keep keep) {
        if (std::erase_if(entries_, [&](const auto& item) { return !keep(item.first, parsed(item.second)); }) > 0)
            ++revision_;
    }
    // Drops every entry whose key `keep(key)` refuses, without reading any.
    template <typename Keep>
    void keep_keys(Keep keep) {
        if (std::erase_if(entries_, [&](const auto& item) { return !keep(item.first); }) > 0) ++revision_;
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Grows with every change (or access that may change an entry), so that
    // a state saved at this revision need not be written again until it moves.
    std::uint64_t revision() const { return revision_; }

    using Member = std::pair<const std::string*, const nlohmann::ordered_json*>;
    // Every entry with its key, in the file's order.
    std::vector<Member> in_order() const;
    // Writes the map as one JSON object, in the file's order: entries still
    // as read are copied as they are.
    void write(JsonTextWriter& writer) const;

private:
    // An entry kept as text is parsed the first time it is looked at as a
    // JSON value (so a map, even one only read, is for one thread at a time),
    // and keeps its text until it may have changed.
    struct Slot {
        mutable std::optional<nlohmann::ordered_json> entry;
        std::string_view text;
        std::uint64_t order = 0;
    };
    static const nlohmann::ordered_json& parsed(const Slot& slot);
    static nlohmann::ordered_json& changeable(Slot& slot);
    static StateEntry look(const Slot& slot);
    Slot& slot_of(std::string key);

    std::unordered_map<std::string, Slot> entries_;
    std::shared_ptr<const std::string> source_;
    std::uint64_t next_order_ = 0;
    std::uint64_t revision_ = 0;
};

}  // namespace larkbox::exports
