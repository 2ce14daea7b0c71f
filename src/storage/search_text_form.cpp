#include "storage/search_text_form.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/utf8.h"

namespace larkbox::storage {

namespace {

constexpr std::array<std::pair<char32_t, char32_t>, 13> UNSPACED_RANGES{{
    {0x2E80, 0x2FDF},    // radicals
    {0x3040, 0x30FF},    // hiragana, katakana
    {0x3100, 0x312F},    // bopomofo
    {0x3130, 0x318F},    // Hangul compatibility jamo
    {0x31A0, 0x31FF},    // bopomofo extended, katakana extensions
    {0x3400, 0x4DBF},    // Han extension A
    {0x4E00, 0x9FFF},    // Han
    {0xA960, 0xA97F},    // Hangul jamo extended A
    {0xAC00, 0xD7AF},    // Hangul syllables
    {0xF900, 0xFAFF},    // Han compatibility
    {0xFF66, 0xFF9F},    // half-width katakana
    {0x20000, 0x2FA1F},  // Han supplementary planes
    {0x30000, 0x3134F},
}};

// Those scripts start at U+2E80, whose lead bytes are 0xE2 and above; the
// position of the first such byte from `at`, or the text's size. Most text
// is ASCII, so eight bytes at a time are passed over while none has its
// high bit set.
std::size_t next_possible_unspaced(std::string_view text, std::size_t at) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
    while (at + 8 <= text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        if (word & HIGH_BITS) break;
        at += 8;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0xE2) ++at;
    return at;
}

}  // namespace

bool is_unspaced_script(char32_t code_point) {
    for (const auto& [first, last] : UNSPACED_RANGES)
        if (code_point >= first && code_point <= last) return true;
    return false;
}

std::string spaced_for_index(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // Everything before a possible lead byte is copied as one run, undecoded.
        const std::size_t start = at;
        at = next_possible_unspaced(text, at);
        out.append(text.substr(start, at - start));
        if (at == text.size()) break;
        const std::size_t lead = at;
        const char32_t code_point = next_code_point(text, at, BadByte::replace);
        const std::string_view bytes = text.substr(lead, at - lead);
        if (!is_unspaced_script(code_point)) {
            out += bytes;
            continue;
        }
        if (!out.empty() && out.back() != ' ') out += ' ';
        out += bytes;
        out += ' ';
    }
    return out;
}

}  // namespace larkbox::storage
