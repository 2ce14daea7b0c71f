#pragma once

#include <string>

namespace larkbox::storage {

// The text with every character mapped to lower case (Unicode simple
// mapping as the C.UTF-8 locale knows it); used as a sort key.
std::u32string unicode_lower(const std::string& utf8);

}  // namespace larkbox::storage
