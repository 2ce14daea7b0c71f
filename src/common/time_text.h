#pragma once

#include <cstdint>
#include <string>

namespace larkbox {

// A duration as a time of day: "01:01:01", "02:05" or "0:07". Hours wrap at a day.
std::string get_time_txt(std::int64_t seconds);

}  // namespace larkbox
