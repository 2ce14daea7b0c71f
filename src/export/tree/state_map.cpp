/*
 * Keeps each map entry in a slot as JSON text, as a parsed value or as both, and answers lookups
 * from a form that is there. Reads of whole values go through parsed(), which fills in the value
 * and leaves the text; changes go through changeable(), which then drops the text, so text still
 * present means an entry as it was inserted. StateEntry answers the same questions for either
 * form, scanning text member by member. Order numbers given out by slot_of() restore the listing
 * order that hashing loses.
 */
#include "export/tree/state_map.h"

#include <algorithm>
#include <charconv>

#include "common/json_scan.h"

namespace larkbox::exports {

using nlohmann::ordered_json;

namespace {

// Whether a member's name as written (quoted) is `name`; names with escapes
// are rare enough to be decoded.
bool is_named(std::string_view quoted, std::string_view name) {
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return inner == name;
    return json_string_value(quoted) == name;
}

}  // namespace

bool StateEntry::is_object() const { return value_ ? value_->is_object() : text_.starts_with('{'); }

// Needs value_ to be set: callers test it first and otherwise use member_text().
const ordered_json* StateEntry::member_value(std::string_view member) const {
    if (!value_->is_object()) return nullptr;
    const auto it = value_->find(member);
    return it == value_->end() ? nullptr : &*it;
}

std::optional<std::string_view> StateEntry::member_text(std::string_view member) const {
    if (!text_.starts_with('{')) return std::nullopt;
    std::optional<std::string_view> found;
    JsonObjectMembers members(text_);
    std::string_view name;
    std::string_view value;
    // Runs on after a match: stopping at the first of two equal names would make the text answer
    // differently from the parsed value.
    while (members.next(name, value))
        if (is_named(name, member)) found = value;
    return found;
}

std::optional<std::string> StateEntry::text(std::string_view member) const {
    if (value_) {
        const ordered_json* value = member_value(member);
        if (!value || !value->is_string()) return std::nullopt;
        return value->get<std::string>();
    }
    const auto value = member_text(member);
    if (!value || !value->starts_with('"')) return std::nullopt;
    return json_string_value(*value);
}

std::optional<std::int64_t> StateEntry::integer(std::string_view member) const {
    if (value_) {
        const ordered_json* value = member_value(member);
        if (!value || !value->is_number_integer()) return std::nullopt;
        return value->get<std::int64_t>();
    }
    const auto value = member_text(member);
    if (!value) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    // The number must use up the whole text: 12 is taken, while 1.5 stops at the point and 1e3 at
    // the e, so both give none.
    if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
    return number;
}

std::optional<StateEntry> StateEntry::object(std::string_view member) const {
    if (value_) {
        const ordered_json* value = member_value(member);
        if (!value || !value->is_object()) return std::nullopt;
        return StateEntry(*value);
    }
    const auto value = member_text(member);
    if (!value || !value->starts_with('{')) return std::nullopt;
    return StateEntry(*value);
}

bool StateEntry::holds_texts(std::string_view member, const std::vector<std::string>& texts) const {
    if (value_) {
        const ordered_json* value = member_value(member);
        if (!value || !value->is_array() || value->size() != texts.size()) return false;
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (!(*value)[i].is_string() || (*value)[i].get_ref<const std::string&>() != texts[i]) return false;
        return true;
    }
    const auto value = member_text(member);
    if (!value || !value->starts_with('[')) return false;
    JsonArrayItems items(*value);
    std::string_view item;
    std::size_t count = 0;
    // A surplus item fails before texts is indexed; missing items leave a smaller count, as ["a"]
    // against a and b ends at 1, not 2.
    for (; items.next(item); ++count)
        if (count >= texts.size() || json_string_value(item) != texts[count]) return false;
    return count == texts.size();
}

// With exceptions off, refused text yields a discarded value, in which member lookups find
// nothing. The slot keeps its text, so write() still puts that out.
const ordered_json& StateMap::parsed(const Slot& slot) {
    // Text that the JSON library refuses after all reads as no entry.
    if (!slot.entry) slot.entry = ordered_json::parse(slot.text, nullptr, false);
    return *slot.entry;
}

ordered_json& StateMap::changeable(Slot& slot) {
    // Parse before the text goes, as it may be the only source of the value. Without text, write()
    // must use the value, which the caller may alter.
    parsed(slot);
    slot.text = {};
    return *slot.entry;
}

StateEntry StateMap::look(const Slot& slot) { return slot.entry ? StateEntry(*slot.entry) : StateEntry(slot.text); }

StateMap::Slot& StateMap::slot_of(std::string key) {
    // Moves even for a known key, because the callers replace the entry or hand it out for
    // changing.
    ++revision_;
    // A known key keeps its slot and order. Keys a, b, c get 0, 1, 2; b erased and added again
    // gets 3 and follows c.
    const auto [it, added] = entries_.try_emplace(std::move(key));
    if (added) it->second.order = next_order_++;
    return it->second;
}

const ordered_json* StateMap::find(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &parsed(it->second);
}

std::optional<StateEntry> StateMap::entry(const std::string& key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return look(it->second);
}

ordered_json& StateMap::operator[](const std::string& key) {
    Slot& slot = slot_of(key);
    // A new slot has neither form; without this null value, parsed() would parse empty text and
    // store a discarded value.
    if (!slot.entry && slot.text.empty()) slot.entry.emplace();
    return changeable(slot);
}

void StateMap::insert(std::string key, ordered_json entry) {
    Slot& slot = slot_of(std::move(key));
    slot.entry = std::move(entry);
    slot.text = {};
}

void StateMap::insert_text(std::string key, std::string_view text) {
    Slot& slot = slot_of(std::move(key));
    // An older value must go, or parsed() and look() would go on answering from it.
    slot.entry.reset();
    slot.text = text;
}

void StateMap::erase(const std::string& key) {
    if (entries_.erase(key) > 0) ++revision_;
}

// Parses every entry still held only as text. The pointers lead into the map: they outlast the
// adding of other keys, but not an erase() of their entry or an insert_text() over it.
std::vector<StateMap::Member> StateMap::in_order() const {
    std::vector<std::pair<std::uint64_t, Member>> ordered;
    ordered.reserve(entries_.size());
    for (const auto& [key, slot] : entries_) ordered.push_back({slot.order, {&key, &parsed(slot)}});
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Member> members;
    members.reserve(ordered.size());
    for (const auto& [order, member] : ordered) members.push_back(member);
    return members;
}

void StateMap::write(JsonTextWriter& writer) const {
    std::vector<std::pair<std::uint64_t, const std::pair<const std::string, Slot>*>> ordered;
    ordered.reserve(entries_.size());
    for (const auto& item : entries_) ordered.push_back({item.second.order, &item});
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    writer.begin_object();
    for (const auto& [order, item] : ordered) {
        writer.key(item->first);
        // Text wins even when a value was parsed beside it, so merely reading an entry does not
        // change how it is written.
        if (!item->second.text.empty())
            writer.raw_value(item->second.text);
        else
            writer.value(*item->second.entry);
    }
    writer.end_object();
}

}  // namespace larkbox::exports
