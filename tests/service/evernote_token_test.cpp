#include <gtest/gtest.h>

#include <chrono>

#include "service/evernote_token.h"

namespace larkbox::service {
namespace {

using namespace std::chrono_literals;

TEST(EvernoteToken, ReadsTheFieldsOfAWellFormedToken) {
    const std::string text = "S=s12:U=1f:E=0:C=3e8:P=1cd:A=en-dev:V=2:H=ab==c";
    const EvernoteToken token = EvernoteToken::from_string(text);
    EXPECT_EQ(token.shard, "s12");
    EXPECT_EQ(token.shard_id, 12);
    EXPECT_EQ(token.user_id, 31);
    EXPECT_EQ(token.expiration.time_since_epoch(), 0ms);
    EXPECT_EQ(token.creation.time_since_epoch(), 1000ms);
    EXPECT_EQ(token.agent, "en-dev");
    EXPECT_EQ(token.str(), text);
    EXPECT_EQ(EvernoteToken::from_string("S=s1:U=1:E=1:C=1:A=a:A=b").agent, "b");
    EXPECT_EQ(EvernoteToken::from_string("S=s1:U=1:E=1:C=1:A=x=y=").agent, "x=y=");
}

TEST(EvernoteToken, RejectsMalformedTokens) {
    struct Case {
        const char* text;
        const char* message;  // empty: any "Invalid token format (...)"
    };
    const Case cases[] = {
        {"S=s1:U=1:C=1:A=a", "Invalid token format (Token keys missing: {'E'})"},
        {"S=s1:U=1", "Invalid token format (Token keys missing: {'A', 'C', 'E'})"},
        {"S=s1:U=1:E=1:C=1:A=a:", ""},
        {"S=s1::U=1:E=1:C=1:A=a", ""},
        {"S=s1:U=zz:E=1:C=1:A=a", ""},
        {"S=s:U=1:E=1:C=1:A=a", ""},
        {"S=s1:U=1:E=1:C:A=a", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)EvernoteToken::from_string(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const TokenFormatError& e) {
            const std::string message = e.what();
            if (*c.message)
                EXPECT_EQ(message, c.message);
            else
                EXPECT_TRUE(message.starts_with("Invalid token format (") && message.ends_with(")")) << message;
        }
    }
}

TEST(EvernoteToken, RendersTheExpiryRelativeToNow) {
    struct Case {
        std::chrono::milliseconds ahead;
        const char* text;
    };
    const Case cases[] = {
        {0ms, "0 seconds left"}, {-30s, "30 seconds ago"}, {59500ms, "60 seconds left"},
        {1s, "1 second left"},   {90s, "2 minutes left"},  {150s, "2 minutes left"},
        {60s, "1 minute left"},  {5400s, "2 hours left"},  {23h + 59min + 59s, "24 hours left"},
        {24h, "1 day left"},     {49h, "2 days left"},     {-49h, "2 days ago"},
    };
    const TokenTime expiry{std::chrono::milliseconds(1'700'000'000'123)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::chrono::system_clock::time_point now = expiry - c.ahead;
        EXPECT_EQ(format_datetime_with_difference(expiry, now), std::string("2023-11-14 22:13:20 (") + c.text + ")");
    }
    const EvernoteToken token = EvernoteToken::from_string("S=s1:U=1:E=0:C=0:A=a");
    EXPECT_EQ(token.expiration_human(std::chrono::system_clock::time_point(24h)), "1970-01-01 00:00:00 (1 day ago)");
}

}  // namespace
}  // namespace larkbox::service
