#pragma once

#include <nlohmann/json.hpp>

#include "fake-service/account.h"

namespace larkbox::fake {

// Reads an account fixture. The format, in short (times are ms since the epoch;
// usn is the object's update sequence number in its store):
//
// {
//   "user": {"id": 31, "username": "...", "name": "...", "email": "...", "shard": "s1"},
//   "notebooks": [{"guid", "name", "stack"?, "usn", "default"?}],
//   "tags": [{"guid", "name", "parentGuid"?, "usn"}],
//   "notes": [{"guid", "title", "notebookGuid", "content"? (ENML), "active"? (true),
//              "created"?, "updated"?, "deleted"?, "tagGuids"?, "author"?, "sourceURL"?, "source"?,
//              "reminderOrder"?, "reminderTime"?, "reminderDoneTime"?, "usn",
//              "resources"?: [{"guid", "mime", "filename"?, "width"?, "height"?, "attachment"?,
//                              "recognition"? (the recognition index, XML),
//                              and one of "body_base64" | "body_text" |
//                              "body_size" + "body_seed" + "body_kind"? ("random" | "text")
//                              + "body_md5"? (hex; taken on trust)}]}],
//   "expunged": {"notes"|"notebooks"|"tags"|"linked_notebooks": [{"guid", "usn"}]},
//   "linked_notebooks": [{"guid", "shareName", "username", "shard", "usn", "stack"?,
//                         "sharedNotebookGlobalId"? | "uri"? (public), "inaccessible"?,
//                         "notebooks": [one notebook], "tags"?, "notes"?, "expunged"?}],
//   "passwords": [{"username", "password", "two_factor"?: {"code", "hint"}, "login_disabled"?}],
//   "extra_users": [{"id", "username"}],
//   "sync_items": [items of the sync-event stream as the service sends them:
//                  {"operation", "updated", "instance": {"type", "ref": {"id", "type"},
//                   "parentEntity": {"id", "type"}, entity members...}}]
// }
//
// A linked notebook's notebooks, tags, notes and expunged lists form the store
// on its own shard, with their own sequence numbers. Throws std::runtime_error
// naming the offending entry.
Account account_from_json(const nlohmann::json& document);

// Single objects in the same format, for the account edits.
StoredNote note_record(const nlohmann::json& note);
edam::Notebook notebook_record(const nlohmann::json& notebook);
edam::Tag tag_record(const nlohmann::json& tag);
SharedStore shared_from_json(const nlohmann::json& linked_notebook, const std::string& service_url);

}  // namespace larkbox::fake
