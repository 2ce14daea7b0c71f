#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "fake-service/account.h"

namespace larkbox::fake {

// Changes made to the account elsewhere between two syncs (POST /_fake/edit).
// The body is one edit or a list of them, applied in order and all or none:
//
//   {"action": "add",     "kind": "note", "note": {fixture note; guid, notebookGuid, usn optional}}
//   {"action": "add",     "kind": "note", "count": N, "seed"?: S, "notebookGuid"?: G}   generated notes
//   {"action": "change",  "kind": "note", "guid": G, "set": {"title", "content", "notebookGuid" (a move),
//                                                          "tagGuids", "active"}}   (any of them)
//   {"action": "trash",   "kind": "note", "guid": G}
//   {"action": "add",     "kind": "notebook", "notebook": {"guid"?, "name", "stack"?}}
//   {"action": "change",  "kind": "notebook", "guid": G, "set": {"name", "stack" (null: out of its stack)}}
//   {"action": "add",     "kind": "tag", "tag": {"guid"?, "name", "parentGuid"?}}
//   {"action": "change",  "kind": "tag", "guid": G, "set": {"name", "parentGuid"}}
//   {"action": "add",     "kind": "linked_notebook", "linked_notebook": {fixture}} or
//                         {"action": "add", "kind": "linked_notebook", "count": N, "seed"?: S, "shard"?: "s4"}
//   {"action": "change",  "kind": "linked_notebook", "guid": G, "set": {"shareName", "stack"}}
//   {"action": "expunge", "kind": "note" | "notebook" | "tag" | "linked_notebook", "guid": G}
//   {"action": "add",     "kind": "task", "task": {"id"?, "note": NOTE GUID, members...}}
//   {"action": "add",     "kind": "reminder", "reminder": {"id"?, "task": TASK ID, members...}}
//   {"action": "change",  "kind": "task" | "reminder", "id": ID, "set": {members...}}
//   {"action": "delete" | "expunge", "kind": "task" | "reminder", "id": ID}
// Task and reminder edits take "updated": T to give the item that time
// instead of the next one (several items of one moment, a far-off time).
//
// Note, notebook and tag edits take "linked_notebook": GUID to change that
// linked notebook's own store instead of the account's. As on the service,
// every change takes the next update sequence number of its store: a moved,
// renamed or trashed note gets a new one; expunging a notebook expunges its
// notes first; expunging a tag takes it off its notes (a change of each);
// a linked notebook's record lives in the account's store, its contents in
// its own. Task and reminder edits append to the sync-event history with the
// current time. Returns {"updateCount": account's count, "results": [{"kind",
// "guid" | "id", "usn" | "updated"}, ...]}. Throws std::invalid_argument,
// leaving the account as it was, for an edit it cannot apply.
nlohmann::json apply_edits(Account& account, const nlohmann::json& edits, const std::string& service_url);

}  // namespace larkbox::fake
