/*
 * Turns loosely typed JSON options from the page into checked C++ values. `options_map` comes
 * first and guarantees a map; the readers then look up one key each, and most go through `find`,
 * which treats null like a missing key. A value of the wrong kind ends in `raise_kind`, whose
 * exception names the key and shows the value. `read_unattended_limits` combines these readers to
 * fill part of a sync's arguments.
 */
#include "desktop/bridge_options.h"

#include "app/config_defaults.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace larkbox::desktop {

namespace {

// The pointer refers into `options` and is valid only while that map lives unchanged.
const nlohmann::json* find(const nlohmann::json& options, const std::string& key) {
    const auto it = options.find(key);
    if (it == options.end() || it->is_null()) return nullptr;
    return &*it;
}

// The replace handler matters because dump throws on invalid UTF-8 by default, which would hide
// the real complaint behind another error.
[[noreturn]] void raise_kind(const std::string& key, const char* expected, const nlohmann::json& value) {
    throw BridgeArgumentError(fmt::format("Option '{}' must be {}, got {}", key, expected,
                                          value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

std::string trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

}  // namespace

const nlohmann::json& options_map(const nlohmann::json& argument) {
    // Static because the function returns a reference: a local empty map would be gone by the time
    // the caller reads it.
    static const nlohmann::json empty = nlohmann::json::object();
    if (argument.is_null()) return empty;
    if (!argument.is_object()) raise_kind("options", "a map", argument);
    return argument;
}

// Does not use `find`, so an explicit null gives false here, not the fallback. A text counts by
// its length alone: "false" and "0" are both true.
bool option_flag(const nlohmann::json& options, const std::string& key, bool fallback) {
    const auto it = options.find(key);
    if (it == options.end()) return fallback;
    const nlohmann::json& value = *it;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return false;
}

int option_int(const nlohmann::json& options, const std::string& key, int fallback) {
    const nlohmann::json* value = find(options, key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number()) {
        // Cuts toward zero, so 3.9 gives 3 and -3.9 gives -3. The range test comes before the cast
        // because converting a double that int cannot hold is undefined behaviour; such a number
        // falls through to the error below.
        const double number = std::trunc(value->get<double>());
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return static_cast<int>(number);
    }
    if (value->is_string()) {
        const std::string text = trim(value->get<std::string>());
        int number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // The whole trimmed text must be consumed: " 42 " gives 42, while "42px", "4.5" and "+42"
        // are refused, as is a number too large for int.
        if (!text.empty() && error == std::errc{} && end == text.data() + text.size()) return number;
    }
    raise_kind(key, "an integer", *value);
}

int option_int_in(const nlohmann::json& options, const std::string& key, int fallback, const app::IntRange& range) {
    // The fallback is checked against the range as well, so a default outside it is refused even
    // when the page sends nothing.
    const int value = option_int(options, key, fallback);
    if (!range.contains(value))
        throw BridgeArgumentError(fmt::format("Option '{}' {}, not {}.", key, range.describe(), value));
    return value;
}

std::string option_text(const nlohmann::json& options, const std::string& key, const std::string& fallback) {
    return option_optional_text(options, key).value_or(fallback);
}

std::optional<std::string> option_optional_text(const nlohmann::json& options, const std::string& key) {
    const nlohmann::json* value = find(options, key);
    if (!value) return std::nullopt;
    std::string text;
    if (value->is_string())
        text = value->get<std::string>();
    else if (value->is_number())
        text = value->dump();
    else
        raise_kind(key, "a text", *value);
    if (text.empty()) return std::nullopt;
    return text;
}

std::vector<std::string> option_text_list(const nlohmann::json& options, const std::string& key) {
    const nlohmann::json* value = find(options, key);
    std::vector<std::string> items;
    if (!value) return items;
    if (value->is_string()) {
        const std::string text = value->get<std::string>();
        std::size_t start = 0;
        // For "a,, b" the pieces are "a", an empty one that is dropped, and "b". With no comma
        // left, `comma` becomes the text's size 5, so `start` turns 6 and the loop ends.
        while (start <= text.size()) {
            const std::size_t comma = std::min(text.find(',', start), text.size());
            if (std::string item = trim(text.substr(start, comma - start)); !item.empty()) items.push_back(item);
            start = comma + 1;
        }
        return items;
    }
    if (!value->is_array()) raise_kind(key, "a list of texts", *value);
    for (const nlohmann::json& item : *value) {
        if (!item.is_string()) raise_kind(key, "a list of texts", *value);
        // Entries of a real list are kept as they are, spaces included; only the pieces of a
        // comma-separated text are trimmed.
        if (std::string text = item.get<std::string>(); !text.empty()) items.push_back(std::move(text));
    }
    return items;
}

void read_unattended_limits(const nlohmann::json& options, bool wait_on_rate_limit_default, app::SyncArgs& args) {
    // Each reader may throw, in which case the fields assigned before it have already changed in
    // `args`.
    args.give_up_after =
        option_int_in(options, "give_up_after", app::config_defaults::SYNC_GIVE_UP_AFTER, app::GIVE_UP_AFTER_RANGE);
    args.wait_on_rate_limit = option_flag(options, "wait_on_rate_limit", wait_on_rate_limit_default);
    args.max_rate_limit_wait = option_int_in(
        options, "max_rate_limit_wait", app::config_defaults::SYNC_MAX_RATE_LIMIT_WAIT, app::MAX_RATE_LIMIT_WAIT_RANGE);
}

}  // namespace larkbox::desktop
