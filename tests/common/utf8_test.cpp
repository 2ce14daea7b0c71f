/*
 * Checks the UTF-8 readers against hand-written byte strings and against the encoder. One table
 * drives the strict decoder, the repair length for the texts that decoder refuses, and the code
 * point reader in its replace and keep modes. A second test encodes code points and decodes them
 * again, so it needs no expected bytes.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/utf8.h"

namespace larkbox {
namespace {

// Each text decoded from its first byte: what the strict decoder reads,
// how much a repair skips, and what the replacing and keeping readers give.
struct DecodeCase {
    const char* name;
    std::string_view bytes;
    char32_t code_point;  // 0 when ill-formed
    std::size_t length;   // 0 when ill-formed
    std::size_t subpart;  // the maximal ill-formed subpart; the length when well-formed
};

TEST(Utf8, DecodesOnlyWellFormedSequences) {
    // The nul row states its length: a view made from the bare literal would end at the zero byte
    // and be empty.
    const std::vector<DecodeCase> cases = {
        {"ascii", "A", 'A', 1, 1},
        {"nul", std::string_view("\0", 1), 0, 1, 1},
        {"two bytes", "\xC3\xA9", 0xE9, 2, 2},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 3, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, 4},
        {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, 4},
        {"last before surrogates", "\xED\x9F\xBF", 0xD7FF, 3, 3},
        {"overlong two", "\xC0\x80", 0, 0, 1},
        {"overlong two, C1", "\xC1\xBF", 0, 0, 1},
        {"overlong three", "\xE0\x80\x80", 0, 0, 1},
        {"overlong four", "\xF0\x80\x80\x80", 0, 0, 1},
        {"surrogate", "\xED\xA0\x80", 0, 0, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 1},
        {"lead F5", "\xF5\x80\x80\x80", 0, 0, 1},
        {"stray continuation", "\x80", 0, 0, 1},
        {"cut short after two of three", "\xE2\x82", 0, 0, 2},
        {"cut short after three of four", "\xF0\x9F\x98", 0, 0, 3},
        {"broken by ascii",
         "\xF0\x9F"
         "A",
         0, 0, 2},
    };
    for (const DecodeCase& c : cases) {
        const Utf8Char decoded = utf8_char_at(c.bytes, 0);
        EXPECT_EQ(decoded.length, c.length) << c.name;
        // Success shows in the length, not in the code point: the nul row has code point 0 and
        // length 1.
        if (c.length > 0) {
            EXPECT_EQ(decoded.code_point, c.code_point) << c.name;
        }
        EXPECT_EQ(c.length > 0 ? decoded.length : ill_formed_length(c.bytes, 0), c.subpart) << c.name;

        std::size_t replaced_at = 0;
        std::size_t kept_at = 0;
        const char32_t replaced = next_code_point(c.bytes, replaced_at, BadByte::replace);
        const char32_t kept = next_code_point(c.bytes, kept_at, BadByte::keep);
        // char may be signed, so the byte goes through unsigned char: 0x80 must compare as 0x80,
        // not as a sign-extended value.
        const auto first = static_cast<unsigned char>(c.bytes[0]);
        EXPECT_EQ(replaced, c.length > 0 ? c.code_point : REPLACEMENT_CHARACTER) << c.name;
        EXPECT_EQ(kept, c.length > 0 ? c.code_point : char32_t{first}) << c.name;
        // An ill-formed byte is read alone, so that the next one is looked at afresh.
        EXPECT_EQ(replaced_at, c.length > 0 ? c.length : 1) << c.name;
        EXPECT_EQ(kept_at, replaced_at) << c.name;
    }
}

TEST(Utf8, EncodesWhatItDecodes) {
    // The values lie where the encoded length changes: 0x7F takes one byte, 0x80 two, 0x800 three
    // and 0x10000 four.
    for (const char32_t cp : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                              char32_t{0xFFFD}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
        std::string bytes;
        append_utf8(bytes, cp);
        const Utf8Char decoded = utf8_char_at(bytes, 0);
        EXPECT_EQ(decoded.code_point, cp);
        EXPECT_EQ(decoded.length, bytes.size());
    }
}

}  // namespace
}  // namespace larkbox
