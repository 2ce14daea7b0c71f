#include "common/utf8.h"

#include <cstdint>

namespace larkbox {

namespace {

struct LeadByte {
    std::size_t length;      // 0 when the byte cannot start a sequence
    std::uint8_t second_lo;  // the range the second byte must fall in
    std::uint8_t second_hi;
};

// Table 3-7 of the Unicode Standard: well-formed byte sequences. The second
// byte's range is what rules out overlong forms, surrogates and code points
// past U+10FFFF.
LeadByte classify(std::uint8_t b) {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// How many bytes of the sequence at `at` are well-formed so far; equal to
// the lead's length when the whole sequence is.
std::size_t well_formed_prefix(std::string_view text, std::size_t at, const LeadByte& lead) {
    if (lead.length == 0) return 0;
    std::size_t i = 1;
    for (; i < lead.length && at + i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[at + i]);
        const std::uint8_t lo = i == 1 ? lead.second_lo : 0x80;
        const std::uint8_t hi = i == 1 ? lead.second_hi : 0xBF;
        if (b < lo || b > hi) break;
    }
    return i;
}

}  // namespace

Utf8Char utf8_char_at(std::string_view text, std::size_t at) {
    const auto first = static_cast<std::uint8_t>(text[at]);
    if (first < 0x80) return {first, 1};
    const LeadByte lead = classify(first);
    if (lead.length == 0 || well_formed_prefix(text, at, lead) != lead.length) return {0, 0};
    char32_t cp = first & (0x7F >> lead.length);
    for (std::size_t i = 1; i < lead.length; ++i) cp = (cp << 6) | (static_cast<std::uint8_t>(text[at + i]) & 0x3F);
    return {cp, lead.length};
}

std::size_t ill_formed_length(std::string_view text, std::size_t at) {
    const LeadByte lead = classify(static_cast<std::uint8_t>(text[at]));
    const std::size_t prefix = well_formed_prefix(text, at, lead);
    return prefix == 0 ? 1 : prefix;
}

char32_t next_code_point(std::string_view text, std::size_t& at, BadByte bad) {
    const Utf8Char c = utf8_char_at(text, at);
    if (c.length > 0) {
        at += c.length;
        return c.code_point;
    }
    const auto byte = static_cast<std::uint8_t>(text[at]);
    ++at;
    return bad == BadByte::replace ? REPLACEMENT_CHARACTER : char32_t{byte};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t utf8_cut_length(std::string_view text, std::size_t size) {
    if (size >= text.size()) return text.size();
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    return size;
}

}  // namespace larkbox
