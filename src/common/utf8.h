#pragma once

// UTF-8 as the Unicode Standard defines it (Table 3-7): shortest forms only,
// no surrogates, nothing past U+10FFFF. The one decoder of the program; each
// reader chooses what a byte that starts no well-formed sequence becomes.

#include <cstddef>
#include <string>
#include <string_view>

namespace larkbox {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Utf8Char {
    char32_t code_point;
    std::size_t length;  // in bytes; 0 when the bytes at `at` are ill-formed
};

// The well-formed sequence starting at `at` (less than text.size()), or a
// length of 0.
Utf8Char utf8_char_at(std::string_view text, std::size_t at);

// Length of the maximal ill-formed subpart at `at` (at least 1), for a
// repair that writes one U+FFFD per subpart as Python's errors="replace".
std::size_t ill_formed_length(std::string_view text, std::size_t at);

enum class BadByte {
    replace,  // reads as U+FFFD
    keep,     // stands for itself: the code point of the byte's value
};

// The character at `at`, moving `at` past it: a well-formed sequence, or
// one ill-formed byte read as `bad` says.
char32_t next_code_point(std::string_view text, std::size_t& at, BadByte bad);

void append_utf8(std::string& out, char32_t code_point);

// Whether the byte continues a sequence rather than starting one: where a
// text may be cut without splitting a character.
inline bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length of the text cut to at most `size` bytes without ending inside
// a character, for texts shown with a bound.
std::size_t utf8_cut_length(std::string_view text, std::size_t size);

}  // namespace larkbox
