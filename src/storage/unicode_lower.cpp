/*
 * Lowers UTF-8 text one code point at a time through a locale facet that is set up on first use.
 */
#include "storage/unicode_lower.h"

#include <cwctype>
#include <locale>

#include "common/utf8.h"

namespace larkbox::storage {

namespace {

const std::ctype<wchar_t>& lower_case_facet() {
    // Static because the returned facet belongs to the locale; it falls back to the classic locale
    // where C.UTF-8 is not installed.
    static const std::locale locale = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return std::use_facet<std::ctype<wchar_t>>(locale);
}

}  // namespace

std::u32string unicode_lower(const std::string& utf8) {
    const auto& facet = lower_case_facet();
    std::u32string result;
    // The loop has no increment: next_code_point moves `pos` forward itself.
    for (size_t pos = 0; pos < utf8.size();)
        result += static_cast<char32_t>(facet.tolower(static_cast<wchar_t>(next_code_point(utf8, pos, BadByte::keep))));
    return result;
}

}  // namespace larkbox::storage
