#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"

namespace larkbox {

// "2024-05-01T02:00:00+02:00": the moment at that UTC offset, seconds always
// written, six fraction digits only when the moment has a fraction.
std::string format_iso_datetime(TimePoint time, std::chrono::seconds utc_offset);

// The same in the local offset of that moment.
std::string format_local_iso_datetime(TimePoint time, const Clock& clock);

// Reads an ISO 8601 date or date-time ("2024-05-01", "2024-05-01T02:00",
// "2024-05-01 02:00:00.5+02:00", "...Z"). A text without an offset is UTC.
// Anything else, the empty text included, gives nothing.
std::optional<TimePoint> parse_iso_datetime(std::string_view text);

}  // namespace larkbox
