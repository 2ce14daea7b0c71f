#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>

#include "fake-service/account.h"
#include "fake-service/faults.h"
#include "fake-service/oauth_sessions.h"
#include "fake-service/request_log.h"
#include "fake-service/tokens.h"

namespace larkbox::fake {

// Everything the request handlers share. The account changes only through
// the edit control call: readers hold `account_mutex` shared for a whole call,
// an edit holds it alone. The other members guard themselves.
struct ServiceState {
    ServiceState(Account account_data, TokenIssuer issuer)
        : account(std::move(account_data)), tokens(std::move(issuer)) {}

    Account account;
    mutable std::shared_mutex account_mutex;
    TokenIssuer tokens;
    Faults faults;
    RequestLog requests;
    OAuthSessions oauth;
    std::string consumer_key = "fake-key";
    std::string consumer_secret = "fake-secret";
    std::string service_url;  // "https://127.0.0.1:PORT"
    std::int64_t token_lifetime_ms = 365LL * 24 * 3600 * 1000;
    std::int64_t second_factor_lifetime_ms = 5LL * 60 * 1000;
    int latency_ms = 0;  // added to every service request, twice more to every new connection

    // A long-lived token for the given user on the account's shard.
    std::string account_token(std::int32_t user_id, bool expired = false) const;
    // A token of the user that expires `lifetime_ms` from now.
    std::string account_token_expiring(std::int32_t user_id, std::int64_t lifetime_ms) const;
};

}  // namespace larkbox::fake
