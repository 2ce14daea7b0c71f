#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace larkbox::fake {

// The bearer tokens (JWT-shaped) of the service's newer API, given out by
// getNAPAccessToken and required by the sync-event stream.
std::string issue_bearer_token(std::int32_t user_id, std::int64_t now_ms);
// The user a bearer token was issued to; nothing for a token this service
// did not sign or one that has expired.
std::optional<std::int32_t> bearer_token_user(const std::string& token, std::int64_t now_ms);

}  // namespace larkbox::fake
