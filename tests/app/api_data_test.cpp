/*
 * Checks how an API key and secret are read from a "key:secret" text, how the pair survives
 * encoding into its stored form and back, and which errors bad input raises. The error tests catch
 * ProgramTerminatedError and inspect its text, because that text is what the user has to act on.
 * The encoding is tested both as a round trip and against a fixed result, since two matching
 * mistakes would pass a round trip alone.
 */
#include "app/consumer_keys.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace larkbox::app {
namespace {

TEST(ApiData, CustomPairSplitsAtTheFirstColon) {
    struct Case {
        const char* given;
        const char* key;
        const char* secret;
    };
    // Either half may be empty: ":secret" gives an empty key and "key:" an empty secret. Only a
    // text with no colon, such as "abc" below, is rejected.
    for (const Case& c :
         {Case{"abc:def:ghi", "abc", "def:ghi"}, Case{":secret", "", "secret"}, Case{"key:", "key", ""}}) {
        const ApiData pair = get_api_data("evernote", std::string(c.given));
        EXPECT_EQ(pair.first, c.key) << c.given;
        EXPECT_EQ(pair.second, c.secret) << c.given;
    }
    try {
        get_api_data("china", std::string("abc"));
        FAIL() << "abc was accepted";
    } catch (const ProgramTerminatedError& e) {
        EXPECT_STREQ(e.what(), "Could not parse custom API data. Use 'key:secret' format.");
    }
}

TEST(ApiData, ScrambledFormRoundTripsAndXorsByDistanceFromTheEnd) {
    const std::string stored = scramble("my-key", "my-secret");
    EXPECT_EQ(unscramble(stored), (ApiData{"my-key", "my-secret"}));
    // Two bytes: the first is XORed with 2, the last with 1. "a b" is 3 bytes: 3, 2, 1.
    // 'a'^3 = 'b', ' '^2 = '"', 'b'^1 = 'c' -> base64 of "b\"c".
    EXPECT_EQ(scramble("a", "b"), "YiJj");
    EXPECT_EQ(unscramble("YiJj"), (ApiData{"a", "b"}));
}

TEST(ApiData, BuildWithoutBuiltInPairAsksForOne) {
    try {
        get_api_data("evernote", std::nullopt);
        FAIL() << "a placeholder pair was accepted";
    } catch (const ProgramTerminatedError& e) {
        EXPECT_NE(std::string(e.what()).find("--api-data"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace larkbox::app
