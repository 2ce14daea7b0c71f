#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <CLI/CLI.hpp>

#include "app/option_ranges.h"

namespace larkbox::cli {

// A check of an integer option against one of the shared ranges; a value
// outside it reads "must be between 1 and 256, not 0".
CLI::Validator range_check(const app::IntRange& range);

// A size in bytes as people write it: 5000000, 500K, 100MB, 2GiB (K, M, G
// are powers of 1000, KiB, MiB, GiB of 1024; letter case does not matter).
std::optional<std::uint64_t> parse_byte_size(std::string_view text);
// A check of a size option; the value is replaced by its bytes.
CLI::Validator byte_size_check();

}  // namespace larkbox::cli
