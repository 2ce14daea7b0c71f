#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace larkbox::fake {

// Codes of the sync-event vocabulary that this service acts on.
namespace sync_code {
constexpr int op_create = 1, op_update = 2, op_delete = 3, op_expunge = 4, op_notify = 8;
constexpr int instance_entity = 1, instance_membership = 2;
constexpr int entity_note = 0, entity_notebook = 1, entity_task = 15, entity_reminder = 16;
}  // namespace sync_code

// The tasks and reminders a history of sync items leaves, as a client that
// applies every item in order would hold them:
// {"tasks": {id: instance}, "reminders": {id: instance}}.
nlohmann::json current_tasks(const std::vector<nlohmann::json>& items);

// The items changed at or after `since` (their "updated", 0 when missing),
// in history order.
std::vector<nlohmann::json> items_since(const std::vector<nlohmann::json>& items, std::int64_t since);

// The time for an item appended now: never earlier than the history's last.
std::int64_t next_item_time(const std::vector<nlohmann::json>& items, std::int64_t now_ms);

}  // namespace larkbox::fake
