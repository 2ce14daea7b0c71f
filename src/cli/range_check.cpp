/*
 * Turns a shared integer range into a CLI11 validator that shows the bounds in the help and parses
 * the option's text itself.
 */
#include "cli/range_check.h"

#include <charconv>

#include <fmt/format.h>

namespace larkbox::cli {

CLI::Validator range_check(const app::IntRange& range) {
    const std::string description =
        range.max ? fmt::format("INT in [{} - {}]", range.min, *range.max) : fmt::format("INT >= {}", range.min);
    return CLI::Validator(
        [range](std::string& input) -> std::string {
            std::int64_t value = 0;
            // Parsing must consume the whole text: "5x" stops early and is refused, as are an
            // empty text, a leading plus sign and a number too large for 64 bits.
            const auto [end, error] = std::from_chars(input.data(), input.data() + input.size(), value);
            if (error != std::errc{} || end != input.data() + input.size())
                return fmt::format("{} is not a whole number", input);
            if (!range.contains(value)) return fmt::format("{}, not {}", range.describe(), input);
            return {};
        },
        description);
}

}  // namespace larkbox::cli
