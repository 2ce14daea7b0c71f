/*
 * Checks fold_case, which maps a name to a form that is equal for names differing only in letter
 * case. One test folds both names of a pair and compares the results, for pairs that must meet and
 * pairs that must not. The other pins the exact folded bytes, because the pair test would also
 * pass for some other consistent mapping.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/case_fold.h"

namespace larkbox {
namespace {

// Names that a file system ignoring letter case takes for one, and names it
// keeps apart.
struct FoldCase {
    // Printed when the case fails, as the raw bytes would say little.
    const char* name;
    std::string_view a;
    std::string_view b;
    bool alike;
};

TEST(CaseFold, NamesFoldAlikeExactlyWhenOnlyTheirLetterCaseDiffers) {
    // The literal is split after \x9F because a hex escape takes in all hex digits that follow,
    // and the "e" is one.
    const std::vector<FoldCase> cases = {
        {"ascii", "Case twin", "CASE TWIN", true},
        {"ascii punctuation kept", "a_b (1).enex", "A_B (1).ENEX", true},
        {"different letters", "Same", "Sane", false},
        {"latin-1", "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},                       // Été, éTÉ
        {"sharp s folds to ss", "Stra\xC3\x9F" "e", "STRASSE", true},                    // Straße
        {"capital sharp s", "\xE1\xBA\x9E", "ss", true},                                 // ẞ
        {"final sigma", "\xCE\xA3\xCE\xBF\xCF\x82", "\xCF\x83\xCE\xBF\xCF\x83", true},  // Σος, σοσ
        {"cyrillic", "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0", "\xD0\xBF\xD0\x90\xD0\x9F\xD0\x9A\xD0\x90", true},
        {"armenian ligature", "\xD6\x87", "\xD5\xA5\xD6\x82", true},                     // և, եւ
        {"kelvin sign", "\xE2\x84\xAA", "k", true},
        {"fullwidth", "\xEF\xBC\xA1", "\xEF\xBD\x81", true},                             // Ａ, ａ
        {"roman numeral", "\xE2\x85\xA0", "\xE2\x85\xB0", true},                         // Ⅰ, ⅰ
        {"deseret, past the BMP", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},         // 𐐀, 𐐨
        {"dotted capital I is not plain i", "\xC4\xB0", "i", false},
        {"accents are letters of their own", "e", "\xC3\xA9", false},
        {"cjk has no case", "\xE6\x97\xA5\xE8\xA8\x98", "\xE6\x97\xA5\xE8\xA8\x98", true},
        {"ill-formed bytes stay apart", "\xC3", "\xE3", false},
        {"an ill-formed byte is not the letter of its value", "\xC0", "\xC3\xA0", false},
    };
    for (const FoldCase& c : cases)
        EXPECT_EQ(fold_case(c.a) == fold_case(c.b), c.alike) << c.name;
}

TEST(CaseFold, FoldedFormsAreTheFullFoldings) {
    EXPECT_EQ(fold_case("Stra\xC3\x9F" "e"), "strasse");
    // The dot that remains is why this letter does not match a plain "i" in the pair test.
    EXPECT_EQ(fold_case("\xC4\xB0"), "i\xCC\x87");  // İ gives i and a combining dot
    EXPECT_EQ(fold_case("\xEF\xAC\x83"), "ffi");     // the ligature ﬃ
    // The explicit length 3 carries the zero byte; without it the text would end after "A".
    EXPECT_EQ(fold_case(std::string_view("A\0B", 3)), std::string("a\0b", 3));
    EXPECT_EQ(fold_case(""), "");
}

}  // namespace
}  // namespace larkbox
