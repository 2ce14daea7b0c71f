#include "export/tree/state_map.h"

#include <algorithm>

namespace larkbox::exports {

const nlohmann::ordered_json* StateMap::find(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second.entry;
}

nlohmann::ordered_json& StateMap::operator[](const std::string& key) {
    ++revision_;
    const auto [it, added] = entries_.try_emplace(key);
    if (added) it->second.order = next_order_++;
    return it->second.entry;
}

void StateMap::insert(std::string key, nlohmann::ordered_json entry) {
    ++revision_;
    const auto [it, added] = entries_.try_emplace(std::move(key));
    if (added) it->second.order = next_order_++;
    it->second.entry = std::move(entry);
}

void StateMap::erase(const std::string& key) {
    if (entries_.erase(key) > 0) ++revision_;
}

std::vector<StateMap::Member> StateMap::in_order() const {
    std::vector<std::pair<std::uint64_t, Member>> ordered;
    ordered.reserve(entries_.size());
    for (const auto& [key, slot] : entries_) ordered.push_back({slot.order, {&key, &slot.entry}});
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Member> members;
    members.reserve(ordered.size());
    for (const auto& [order, member] : ordered) members.push_back(member);
    return members;
}

void StateMap::write(JsonTextWriter& writer) const {
    writer.begin_object();
    for (const auto& [key, entry] : in_order()) {
        writer.key(*key);
        writer.value(*entry);
    }
    writer.end_object();
}

}  // namespace larkbox::exports
