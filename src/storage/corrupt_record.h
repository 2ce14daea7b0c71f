#pragma once

#include <span>
#include <string>

#include "common/log.h"

namespace larkbox::storage {

// Logs an unreadable stored record: the reason with a trace at debug level,
// the user-facing line at warning level.
void log_corrupt_record(const Logger& logger, const std::string& message, const std::string& reason);

std::span<const unsigned char> as_bytes(const std::string& blob);

}  // namespace larkbox::storage
