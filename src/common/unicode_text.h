#pragma once

// The few Unicode facts the converters need on UTF-8 text.

#include <string>
#include <string_view>

namespace larkbox {

// Whether the code point counts as white space in Python's str.strip(),
// the no-break space and the line and paragraph separators included.
bool is_unicode_space(char32_t code_point);

bool contains_unicode_space(std::string_view text);

// The text without Unicode white space at either end. Ill-formed UTF-8 is
// never taken for white space.
std::string_view strip_unicode_space(std::string_view text);

// The text without ASCII white space (blank, tab, LF, CR, FF, VT) at either end.
std::string_view strip_ascii_space(std::string_view text);

std::string ascii_lower(std::string_view text);

// Position of the first `needle` (ASCII, lower case) at or after `from`,
// comparing ASCII letters without case; npos when there is none.
std::size_t find_ascii_ci(std::string_view haystack, std::string_view needle, std::size_t from = 0);
// Likewise the last occurrence that starts at or after `from`.
std::size_t rfind_ascii_ci(std::string_view haystack, std::string_view needle, std::size_t from = 0);

}  // namespace larkbox
