#pragma once

// The allowed values of the numeric sync and connection options. The command
// line and the desktop page check the same ranges, so that a value one front
// end refuses never reaches the operations through the other.

#include <cstdint>
#include <optional>
#include <string>

#include "app/config_defaults.h"

namespace larkbox::app {

struct IntRange {
    std::int64_t min;
    std::optional<std::int64_t> max;  // none: no upper bound

    bool contains(std::int64_t value) const { return value >= min && (!max || value <= *max); }
    // "must be between 1 and 256" or "must be at least 1".
    std::string describe() const;
};

inline constexpr IntRange MAX_CHUNK_RESULTS_RANGE{1, config_defaults::SYNC_CHUNK_MAX_RESULTS_SERVER_LIMIT};
inline constexpr IntRange MAX_DOWNLOAD_WORKERS_RANGE{1, config_defaults::SYNC_MAX_DOWNLOAD_WORKERS_SANE_LIMIT};
// Megabytes. A budget of nothing would let no note through.
inline constexpr IntRange DOWNLOAD_CACHE_MEMORY_LIMIT_RANGE{1, std::nullopt};
inline constexpr IntRange NETWORK_RETRY_COUNT_RANGE{1, std::nullopt};
inline constexpr IntRange SEARCH_LIMIT_RANGE{1, std::nullopt};
// Seconds.
inline constexpr IntRange GIVE_UP_AFTER_RANGE{1, std::nullopt};
inline constexpr IntRange MAX_RATE_LIMIT_WAIT_RANGE{0, std::nullopt};
// Notes in one part of a notebook's ENEX file.
inline constexpr IntRange MAX_NOTES_PER_FILE_RANGE{1, std::nullopt};

}  // namespace larkbox::app
