#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "common/evernote_types.h"
#include "service/server_sent_events.h"

namespace larkbox::sync {

// One "sync" event's array of items as one batch: deletions and upserts of
// tasks and reminders. Inconsistent items are logged at debug level and
// skipped; every item, skipped or not, counts for last_timestamp.
SyncChunkV2 parse_sync_items(const nlohmann::json& items);

// Handles one event of the task stream; hands a batch to `on_chunk` for a
// non-empty "sync" event. Returns false when the stream should end ("close").
bool handle_sync_event(const service::ServerSentEvent& event, const std::function<void(const SyncChunkV2&)>& on_chunk);

}  // namespace larkbox::sync
