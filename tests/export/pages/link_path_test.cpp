/*
 * Checks that paths become links with their slashes and non-ASCII bytes kept and reserved
 * characters escaped, and that lenient decoding gives each path back.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/percent_decoding.h"
#include "export/pages/link_path.h"

namespace larkbox::exports {
namespace {

TEST(LinkPath, EverySegmentEncodedOnItsOwn) {
    const struct {
        const char* path;
        const char* link;
    } cases[] = {
        {"Notebooks/Work/Plan.html", "Notebooks/Work/Plan.html"},
        {"Notebooks/C# notes/Plan #1.html", "Notebooks/C%23%20notes/Plan%20%231.html"},
        {"Notebooks/Sales/Up %41 100%.html", "Notebooks/Sales/Up%20%2541%20100%25.html"},
        {"Notebooks/Q?&a=b;c/x'y(1)[2].html", "Notebooks/Q%3F%26a%3Db%3Bc/x%27y%281%29%5B2%5D.html"},
        {"Notebooks/Caf\xC3\xA9/\xE7\xAC\x94\xE8\xAE\xB0.html", "Notebooks/Caf\xC3\xA9/\xE7\xAC\x94\xE8\xAE\xB0.html"},
        {"../../images/a-b_c.~1.png", "../../images/a-b_c.~1.png"},
        {"a\\b\x01\x7F", "a%5Cb%01%7F"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_encode_path(c.path), c.link) << c.path;
        // Decoding runs once only: "%2541" becomes "%41" and not "A".
        EXPECT_EQ(percent_decode_lenient(c.link), c.path) << c.link;
    }
    // Within a single segment a slash is data, not a separator, so it is escaped here.
    EXPECT_EQ(percent_encode_segment("a/b"), "a%2Fb");
}

TEST(LinkPath, DecodingKeepsWhatIsNoEscape) {
    // None of these percent signs has two hex digits after it; "%4" ends one digit short.
    EXPECT_EQ(percent_decode_lenient("100% %zz %4"), "100% %zz %4");
    EXPECT_EQ(percent_decode_lenient("%e4%BD%a0"), "\xE4\xBD\xA0");
}

}  // namespace
}  // namespace larkbox::exports
