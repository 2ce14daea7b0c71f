/*
 * Works on the account's history of sync items, a list of JSON records. It can replay the history
 * into the current tasks and reminders, select the part from a given time on, and choose a
 * timestamp for the next item.
 */
#include "fake-service/sync_items.h"

#include <algorithm>

namespace larkbox::fake {

namespace {

using nlohmann::json;

// A missing or non-integer time counts as 0, the oldest possible for non-negative times.
std::int64_t updated_of(const json& item) {
    const auto it = item.find("updated");
    return it != item.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Items a backup keeps: entity instances of a task or a reminder.
const char* collection_of(const json& item) {
    const json& instance = item.value("instance", json::object());
    // Missing fields default to -1, so an incomplete item is passed over instead of raising an
    // error.
    if (instance.value("type", -1) != sync_code::instance_entity) return nullptr;
    const int type = instance.value("ref", json::object()).value("type", -1);
    if (type == sync_code::entity_task) return "tasks";
    if (type == sync_code::entity_reminder) return "reminders";
    return nullptr;
}

bool is_deletion(int operation) { return operation == sync_code::op_delete || operation == sync_code::op_expunge; }

}  // namespace

// Replays items in list order, not by their "updated" time, so the last entry for an id wins.
json current_tasks(const std::vector<json>& items) {
    json state = {{"tasks", json::object()}, {"reminders", json::object()}};
    for (const json& item : items) {
        const char* collection = collection_of(item);
        if (!collection) continue;
        const int operation = item.value("operation", -1);
        if (operation == sync_code::op_notify || operation < 0) continue;  // notifications change nothing
        const json& instance = item.at("instance");
        const std::string id = instance.at("ref").at("id").get<std::string>();
        // Erasing an id that was never added does nothing, so a deletion without a matching
        // creation is harmless.
        if (is_deletion(operation))
            state[collection].erase(id);
        else
            state[collection][id] = instance;
    }
    return state;
}

std::vector<json> items_since(const std::vector<json>& items, std::int64_t since) {
    std::vector<json> newer;
    // The bound is inclusive: an item updated exactly at `since` is returned again.
    std::copy_if(items.begin(), items.end(), std::back_inserter(newer),
                 [since](const json& item) { return updated_of(item) >= since; });
    return newer;
}

std::int64_t next_item_time(const std::vector<json>& items, std::int64_t now_ms) {
    std::int64_t last = 0;
    for (const json& item : items) last = std::max(last, updated_of(item));
    // Keeps times strictly increasing even if the clock stands still or runs back: with a last
    // item at 1000 and now_ms 1000, the result is 1001.
    return std::max(now_ms, last + 1);
}

}  // namespace larkbox::fake
