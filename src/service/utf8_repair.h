#pragma once

#include <string>
#include <string_view>

namespace larkbox::service {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (the Unicode Standard's
// recommended practice, the same as Python's errors="replace").
std::string repair_utf8(std::string_view bytes);

// True when the text is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace larkbox::service
