/*
 * Helpers for stored records that fail to decode: one logs the failure at two levels, the other
 * views a blob as bytes.
 */
#include "storage/corrupt_record.h"

#include <exception>
#include <span>

#include "storage/storage_errors.h"

namespace larkbox::storage {

namespace {

class UnreadableBlobError : public StorageError {
public:
    using StorageError::StorageError;
};

}  // namespace

void log_corrupt_record(const Logger& logger, const std::string& message, const std::string& reason) {
    // The exception is never thrown; it only carries the reason into the trace.
    logger.log_with_trace(LogLevel::debug, message, std::make_exception_ptr(UnreadableBlobError(reason)));
    logger.warning("{}", message);
}

// The span borrows the string's memory.
std::span<const unsigned char> as_bytes(const std::string& blob) {
    return {reinterpret_cast<const unsigned char*>(blob.data()), blob.size()};
}

}  // namespace larkbox::storage
