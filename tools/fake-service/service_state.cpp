/*
 * Issues account tokens with a lifetime counted from the current clock, either still valid or
 * already expired.
 */
#include "fake-service/service_state.h"

namespace larkbox::fake {

std::string ServiceState::account_token(std::int32_t user_id, bool expired) const {
    const std::int64_t now = now_ms();
    const std::int64_t expires = expired ? now - 24 * 3600 * 1000LL : now + token_lifetime_ms;
    // An expired token ended a day ago and was issued a second before that, so its creation still
    // precedes its expiry.
    return tokens.issue({account.user.shardId, user_id, expires, false}, expired ? expires - 1000 : now);
}

std::string ServiceState::account_token_expiring(std::int32_t user_id, std::int64_t lifetime_ms) const {
    const std::int64_t now = now_ms();
    return tokens.issue({account.user.shardId, user_id, now + lifetime_ms, false}, now);
}

}  // namespace larkbox::fake
