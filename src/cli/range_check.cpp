#include "cli/range_check.h"

#include <cctype>
#include <charconv>
#include <utility>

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

std::optional<std::uint64_t> parse_byte_size(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data() || value == 0) return std::nullopt;
    std::string unit(end, text.data() + text.size());
    for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::pair<const char*, std::uint64_t> units[] = {
        {"", 1},           {"b", 1},
        {"k", 1000},       {"kb", 1000},          {"kib", 1024},
        {"m", 1000000},    {"mb", 1000000},       {"mib", 1024 * 1024},
        {"g", 1000000000}, {"gb", 1000000000},    {"gib", 1024 * 1024 * 1024}};
    for (const auto& [name, factor] : units) {
        if (unit != name) continue;
        if (value > UINT64_MAX / factor) return std::nullopt;
        return value * factor;
    }
    return std::nullopt;
}

CLI::Validator byte_size_check() {
    return CLI::Validator(
        [](std::string& input) -> std::string {
            const auto bytes = parse_byte_size(input);
            if (!bytes) return fmt::format("must be a size such as 50000000, 500K, 100MB or 2GiB, not {}", input);
            input = std::to_string(*bytes);
            return {};
        },
        "SIZE");
}

}  // namespace larkbox::cli
