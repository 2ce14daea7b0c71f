#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace larkbox::fake {

// A realistic account fixture (the format of account_json.h) with `note_count`
// notes: notebooks in stacks, tags, ENML content with lists and to-dos,
// attachments of realistic sizes (random-byte images, text-like documents),
// a few notes in the trash, expunged objects, a linked notebook on shard s2
// and a public one on s3, and password logins with and without two-factor.
// The same seed gives the same account.
nlohmann::json generate_account(int note_count, std::uint64_t seed);

}  // namespace larkbox::fake
