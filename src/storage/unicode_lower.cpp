/*
 * Lowers UTF-8 text one code point at a time.
 */
#include "storage/unicode_lower.h"

#include <cwctype>
#include <locale>

namespace larkbox::storage {

namespace {

// The static locale is built once and keeps the returned facet alive. Where C.UTF-8 is missing,
// the classic locale still lowers ASCII letters.
const std::ctype<wchar_t>& lower_case_facet() {
    static const std::locale locale = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return std::use_facet<std::ctype<wchar_t>>(locale);
}

// Lenient decoding: a byte that does not start a valid sequence stands for itself.
char32_t next_code_point(const std::string& text, size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    // A sequence cut off by the end of the text yields its lead byte alone, so nothing is read
    // past the end.
    if (extra == 0 || pos + static_cast<size_t>(extra) >= text.size()) {
        ++pos;
        return lead;
    }
    // The mask drops the length bits: C3 89 gives 3, then 3 * 64 + 9 = 201 (É).
    char32_t cp = lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + static_cast<size_t>(i)]) & 0x3F);
    pos += static_cast<size_t>(extra) + 1;
    return cp;
}

}  // namespace

std::u32string unicode_lower(const std::string& utf8) {
    const auto& facet = lower_case_facet();
    std::u32string result;
    for (size_t pos = 0; pos < utf8.size();)
        result += static_cast<char32_t>(facet.tolower(static_cast<wchar_t>(next_code_point(utf8, pos))));
    return result;
}

}  // namespace larkbox::storage
