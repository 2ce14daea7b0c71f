/*
 * Finds and strips white space in UTF-8 text and searches ASCII needles without regard to case.
 * The Unicode functions decode through utf8_char_at and move by whole sequences, while the ASCII
 * ones work byte by byte. Both strip functions return views into the caller's text, which must
 * outlive them.
 */
#include "common/unicode_text.h"

#include <optional>

#include "common/utf8.h"

namespace larkbox {

bool is_unicode_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

namespace {

// The white-space code point starting at `start`, with its length in bytes.
std::optional<std::size_t> space_length_at(std::string_view text, std::size_t start) {
    const Utf8Char c = utf8_char_at(text, start);
    if (c.length > 0 && is_unicode_space(c.code_point)) return c.length;
    return std::nullopt;
}

// Start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
    // Needs an end above 0. Steps back over at most three continuation bytes, the most a four-byte
    // sequence has.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_utf8_continuation(text[start])) --start;
    return start;
}

}  // namespace

bool contains_unicode_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A continuation byte starts no character, so decoding is tried at the other bytes alone.
        if (!is_utf8_continuation(text[i]) && space_length_at(text, i)) return true;
    }
    return false;
}

std::string_view strip_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto length = space_length_at(text, begin);
        if (!length) break;
        begin += *length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = previous_start(text, end);
        auto length = space_length_at(text, start);
        // The character must also reach exactly to the end. For a blank followed by a stray 0x80,
        // the step back lands on the blank, whose length 1 stops one byte short, so nothing is
        // stripped.
        if (!length || start + *length != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string_view strip_ascii_space(std::string_view text) {
    constexpr std::string_view spaces = " \t\n\r\f\v";
    auto begin = text.find_first_not_of(spaces);
    // Text of nothing but white space ends here, so the search from the back is sure to find a
    // byte.
    if (begin == std::string_view::npos) return {};
    auto end = text.find_last_not_of(spaces);
    return text.substr(begin, end - begin + 1);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool matches_ci_at(std::string_view haystack, std::string_view needle, std::size_t at) {
    for (std::size_t k = 0; k < needle.size(); ++k) {
        // The haystack alone is lowered; an upper-case letter in the needle would never match. The
        // caller ensures that the needle fits at this position.
        if (lower_ascii(haystack[at + k]) != needle[k]) return false;
    }
    return true;
}

}  // namespace

std::size_t find_ascii_ci(std::string_view haystack, std::string_view needle, std::size_t from) {
    if (needle.empty() || haystack.size() < needle.size()) return std::string_view::npos;
    char first_lower = needle[0];
    if (!is_ascii_letter(first_lower)) {
        // The common case ("<tag"): let the library scan for the first byte.
        for (std::size_t at = haystack.find(first_lower, from);
             at != std::string_view::npos && at + needle.size() <= haystack.size();
             at = haystack.find(first_lower, at + 1)) {
            if (matches_ci_at(haystack, needle, at)) return at;
        }
        return std::string_view::npos;
    }
    // Relies on a lower-case needle: 't' gives 'T'.
    char first_upper = static_cast<char>(first_lower - 'a' + 'A');
    for (std::size_t at = from; at + needle.size() <= haystack.size(); ++at) {
        char c = haystack[at];
        if ((c == first_lower || c == first_upper) && matches_ci_at(haystack, needle, at)) return at;
    }
    return std::string_view::npos;
}

std::size_t rfind_ascii_ci(std::string_view haystack, std::string_view needle, std::size_t from) {
    // The size test must come before the subtraction, which would wrap around for a needle longer
    // than the haystack.
    if (needle.empty() || haystack.size() < needle.size() || from > haystack.size() - needle.size()) {
        return std::string_view::npos;
    }
    // Starts one past the last fitting position because the test decrements first: with 10 bytes
    // and a needle of 3 it tries 7 down to from, and stops without wrapping even when from is 0.
    for (std::size_t at = haystack.size() - needle.size() + 1; at-- > from;) {
        if (matches_ci_at(haystack, needle, at)) return at;
    }
    return std::string_view::npos;
}

}  // namespace larkbox
