#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/errors.h"

namespace larkbox::service {

using TokenTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

// A token text that is not "key=value" parts with the keys S, U, E, C, A.
class TokenFormatError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// The service's authentication token, parsed. Its text form is `raw`,
// exactly as received; that is what is sent and stored.
struct EvernoteToken {
    std::string shard;
    std::int64_t user_id = 0;
    TokenTime expiration;
    TokenTime creation;
    std::string agent;
    std::int64_t shard_id = 0;
    std::string raw;

    // TokenFormatError "Invalid token format ({e})"; the token is not repeated.
    static EvernoteToken from_string(std::string_view token_string);

    const std::string& str() const { return raw; }

    // "2024-05-01 12:00:00 (3 days left)"; `now` is injectable for tests.
    std::string expiration_human(std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;
};

// "{date} ({time_diff} {left|ago})" for a UTC time relative to `now`.
std::string format_datetime_with_difference(TokenTime time, std::chrono::system_clock::time_point now);

}  // namespace larkbox::service
