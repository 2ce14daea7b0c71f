#pragma once

// "%XX" escapes of addresses back to their bytes.

#include <optional>
#include <string>
#include <string_view>

namespace larkbox {

// None when a "%" is not followed by two hex digits.
std::optional<std::string> percent_decode_strict(std::string_view text);
// Such a "%" is kept as written.
std::string percent_decode_lenient(std::string_view text);

}  // namespace larkbox
