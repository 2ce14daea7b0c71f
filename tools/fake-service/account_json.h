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
//              "created"?, "updated"?, "deleted"?, "tagGuids"?, "author"?, "sourceURL"?, "usn",
//              "resources"?: [{"guid", "mime", "filename"?, "width"?, "height"?, "attachment"?,
//                              and one of "body_base64" | "body_text" |
//                              "body_size" + "body_seed" + "body_kind"? ("random" | "text")
//                              + "body_md5"? (hex; taken on trust)}]}],
//   "expunged": {"notes"|"notebooks"|"tags"|"linked_notebooks": [{"guid", "usn"}]},
//   "linked_notebooks": [{"guid", "shareName", "username", "shard", "usn", "stack"?,
//                         "sharedNotebookGlobalId"? | "uri"? (public), "inaccessible"?,
//                         "notebooks": [one notebook], "tags"?, "notes"?, "expunged"?}],
//   "passwords": [{"username", "password", "two_factor"?: {"code", "hint"}, "login_disabled"?}],
//   "extra_users": [{"id", "username"}]
// }
//
// A linked notebook's notebooks, tags, notes and expunged lists form the store
// on its own shard, with their own sequence numbers. Throws std::runtime_error
// naming the offending entry.
Account account_from_json(const nlohmann::json& document);
Account load_account_file(const std::string& path);

}  // namespace larkbox::fake
