#pragma once

// Decoding of HTML character references in text and attribute values, as
// browsers (and Python's html.unescape) read them: numeric references with
// or without ";", every HTML5 named reference, and the legacy names that
// may stand without ";" (so "&copy2024" reads as "©2024").

#include <string>
#include <string_view>

namespace larkbox::markup {

std::string decode_character_references(std::string_view text);

// Whether "&" followed by `name` and ";" is one of the HTML5 named
// references (`name` without the ";").
bool is_named_reference(std::string_view name);

}  // namespace larkbox::markup
