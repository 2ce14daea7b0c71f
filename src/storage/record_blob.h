#pragma once

// The byte form of stored tasks and reminders: the record's JSON text in
// UTF-8, compressed as one xz stream like the note blobs.

#include <optional>
#include <span>
#include <string>

#include "common/evernote_types.h"

namespace larkbox::storage {

std::string encode_task_blob(const Task& task);
std::string encode_reminder_blob(const Reminder& reminder);

// Unreadable blobs give nullopt and the reason in `failure`; never throws.
std::optional<Task> decode_task_blob(std::span<const unsigned char> blob, std::string* failure = nullptr);
std::optional<Reminder> decode_reminder_blob(std::span<const unsigned char> blob, std::string* failure = nullptr);

}  // namespace larkbox::storage
