/*
 * Checks that decode_character_references turns named and numeric references into UTF-8 and leaves
 * alone text that is no reference.
 */
#include <gtest/gtest.h>

#include "markup/character_references.h"

namespace larkbox::markup {
namespace {

TEST(CharacterReferences, DecodeAsBrowsersDo) {
    EXPECT_EQ(decode_character_references("&amp;&AMP;&lt&gt;&quot;&apos;"), "&&<>\"'");
    EXPECT_EQ(decode_character_references("&#0;&#xD800;&#x110000;&#99999999999;"),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decode_character_references("&#1;&#x7f;x"), "x");
    // The name "not" counts without its semicolon, so the rest, "it;", stays as text.
    EXPECT_EQ(decode_character_references("&notit; &nosuch; & &# &#x;"), "\xC2\xACit; &nosuch; & &# &#x;");
    EXPECT_EQ(decode_character_references("&NotNestedGreaterGreater;"), "\xE2\xAA\xA2\xCC\xB8");
}

}  // namespace
}  // namespace larkbox::markup
