#pragma once

#include <string>
#include <string_view>

namespace larkbox {

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);
// Ignores line breaks and blanks; std::invalid_argument for anything else that is not base64.
std::string base64_decode(std::string_view text);

}  // namespace larkbox
