#pragma once

// Reading the option maps that the page sends with its calls.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/operations.h"
#include "app/option_ranges.h"
#include "common/errors.h"

namespace larkbox::desktop {

// A page call whose argument or option has the wrong kind of value.
class BridgeArgumentError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// The argument as an options map: null counts as an empty map; anything but
// a map is a BridgeArgumentError.
const nlohmann::json& options_map(const nlohmann::json& argument);

// True for true, a non-zero number, or a non-empty text, list or map; the
// default when the key is missing.
bool option_flag(const nlohmann::json& options, const std::string& key, bool fallback);

// A number (cut to an integer), a flag or a text of an integer; the default
// when the key is missing or null. Anything else is a BridgeArgumentError.
int option_int(const nlohmann::json& options, const std::string& key, int fallback);

// option_int, refused with a BridgeArgumentError when outside the range
// that the command line allows for the same option.
int option_int_in(const nlohmann::json& options, const std::string& key, int fallback, const app::IntRange& range);

// A text (numbers as their text); the default when missing, null or empty.
std::string option_text(const nlohmann::json& options, const std::string& key, const std::string& fallback);

// A text, absent when missing, null or empty.
std::optional<std::string> option_optional_text(const nlohmann::json& options, const std::string& key);

// A list of texts; a single text is split at commas. Empty entries are dropped.
std::vector<std::string> option_text_list(const nlohmann::json& options, const std::string& key);

// "give_up_after", "wait_on_rate_limit" and "max_rate_limit_wait" of a page
// call or of the stored schedule, into the sync's arguments.
void read_unattended_limits(const nlohmann::json& options, bool wait_on_rate_limit_default, app::SyncArgs& args);

}  // namespace larkbox::desktop
