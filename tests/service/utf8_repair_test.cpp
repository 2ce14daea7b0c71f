/*
 * Checks that repair puts one U+FFFD in place of each maximal ill-formed part, and that the
 * validity check accepts exactly those inputs which repair leaves unchanged.
 */
#include "service/utf8_repair.h"

#include <gtest/gtest.h>

#include <string>

namespace larkbox::service {
namespace {

constexpr const char* R = "\xEF\xBF\xBD";

TEST(Utf8Repair, ReplacesEachMaximalIllFormedSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = R;
    // A sequence cut short is one part, so F0 9F 98 gives one mark; A0 may not follow ED, so ED A0
    // 80 gives three.
    const Case cases[] = {
        {"plain caf\xC3\xA9 \xF0\x9F\x98\x80", "plain caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xFF", r},
        {"a\xC3", "a" + r},
        {"\xE2\x82(", r + "("},
        {"\xF0\x9F\x98", r},
        {"\xC0\xAF", r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        // Unicode's own example: 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64
        {"a\xF1\x80\x80\xE1\x80\xC2"
         "b\x80"
         "c\x80\xBF"
         "d",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repair_utf8(c.in), c.out);
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

}  // namespace
}  // namespace larkbox::service
