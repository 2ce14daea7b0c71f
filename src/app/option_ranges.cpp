/*
 * Puts an option's allowed range into words, with or without an upper bound.
 */
#include "app/option_ranges.h"

#include <fmt/format.h>

namespace larkbox::app {

std::string IntRange::describe() const {
    if (max) return fmt::format("must be between {} and {}", min, *max);
    return fmt::format("must be at least {}", min);
}

}  // namespace larkbox::app
