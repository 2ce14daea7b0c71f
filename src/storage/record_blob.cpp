#include "storage/record_blob.h"

#include <exception>

#include "storage/xz_stream.h"

namespace larkbox::storage {

namespace {

// Far above any task or reminder; stops a tiny blob from inflating to gigabytes.
constexpr size_t kMaxRecordText = 16u << 20;

template <typename Record>
std::optional<Record> decode_record(std::span<const unsigned char> blob, std::string* failure) {
    try {
        // from_json rejects text that is not UTF-8, so no separate check.
        return Record::from_json(xz_decompress(blob, kMaxRecordText));
    } catch (const std::exception& e) {
        if (failure) *failure = e.what();
    } catch (...) {
        if (failure) *failure = "unknown failure";
    }
    return std::nullopt;
}

}  // namespace

std::string encode_task_blob(const Task& task) { return xz_compress(task.to_json()); }

std::string encode_reminder_blob(const Reminder& reminder) { return xz_compress(reminder.to_json()); }

std::optional<Task> decode_task_blob(std::span<const unsigned char> blob, std::string* failure) {
    return decode_record<Task>(blob, failure);
}

std::optional<Reminder> decode_reminder_blob(std::span<const unsigned char> blob, std::string* failure) {
    return decode_record<Reminder>(blob, failure);
}

}  // namespace larkbox::storage
