#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace larkbox::fake {

// A realistic account fixture (the format of account_json.h) with `note_count`
// notes: notebooks in stacks, tags, ENML content with lists and to-dos,
// attachments of realistic sizes (random-byte images, text-like documents) on
// `resource_percent` of the notes, a few notes in the trash, expunged objects,
// a linked notebook on shard s2 and a public one on s3, password logins with
// and without two-factor, and a history of tasks and reminders on some notes
// for the sync-event stream (with later edits, deletions and items of kinds a
// backup ignores). The same seed gives the same account.
nlohmann::json generate_account(int note_count, std::uint64_t seed, int resource_percent = 35);

// Notes for the account edits (fixture format, no sequence numbers yet).
nlohmann::json generate_notes(int count, std::uint64_t seed, const std::string& notebook_guid, int first_index);
// A linked notebook with its own store (fixture format), shared by a friend.
nlohmann::json generate_linked_notebook(int note_count, std::uint64_t seed, const std::string& shard);

}  // namespace larkbox::fake
