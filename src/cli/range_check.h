#pragma once

#include <CLI/CLI.hpp>

#include "app/option_ranges.h"

namespace larkbox::cli {

// A check of an integer option against one of the shared ranges; a value
// outside it reads "must be between 1 and 256, not 0".
CLI::Validator range_check(const app::IntRange& range);

}  // namespace larkbox::cli
