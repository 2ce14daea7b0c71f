#pragma once

#include <string>

#include "fake-service/service_state.h"

namespace larkbox::fake {

// Who may use a token at a given store.
enum class TokenUse {
    user_store,          // the account's user or another known user
    account_note_store,  // the account's user with a token for the account's shard
    linked_note_store,   // the account's user with any of its tokens
    second_factor,       // a token waiting for its one-time code
};

// Faults that turn a call into a service error: rate limits and system errors.
void apply_call_faults(ServiceState& state, const std::string& method);

// The service's token check; throws the EDAM error the service would.
TokenClaims require_token(const ServiceState& state, const std::string& token, TokenUse use);

}  // namespace larkbox::fake
