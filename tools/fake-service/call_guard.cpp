/*
 * Turns injected faults and token problems into EDAM errors. require_token looks at the token
 * itself, then at who may use it where, then at simulated expiry, and returns the claims only when
 * all three pass.
 */
#include "fake-service/call_guard.h"

#include "fake-service/edam_errors.h"

namespace larkbox::fake {

namespace {

using Code = evernote::edam::EDAMErrorCode;
constexpr const char* token_parameter = "authenticationToken";

// For an account on s1, its user's token for s2 fails at account_note_store but passes at
// linked_note_store, which ignores the shard. A token with its second factor pending passes for
// second_factor alone.
bool user_allowed(const ServiceState& state, const TokenClaims& claims, TokenUse use) {
    const Account& account = state.account;
    switch (use) {
        case TokenUse::user_store: return !claims.second_factor_pending && account.find_user(claims.user_id);
        case TokenUse::account_note_store:
            return !claims.second_factor_pending && claims.user_id == account.user.id &&
                   claims.shard == account.user.shardId;
        case TokenUse::linked_note_store: return !claims.second_factor_pending && claims.user_id == account.user.id;
        case TokenUse::second_factor: return claims.second_factor_pending && account.find_user(claims.user_id);
    }
    return false;
}

}  // namespace

void apply_call_faults(ServiceState& state, const std::string& method) {
    // Checked first, so a method with both faults reports the rate limit.
    if (const auto seconds = state.faults.take_rate_limit(method))
        throw_system_error(Code::RATE_LIMIT_REACHED, "rate limit reached for " + method, *seconds);
    if (state.faults.system_error(method)) throw_system_error(Code::INTERNAL_ERROR, "injected failure of " + method);
}

TokenClaims require_token(const ServiceState& state, const std::string& token, TokenUse use) {
    const TokenCheck check = state.tokens.check(token, now_ms());
    // The cases have no break because the throw helpers do not return.
    switch (check.problem) {
        case TokenProblem::bad_format: throw_user_error(Code::BAD_DATA_FORMAT, token_parameter);
        case TokenProblem::not_ours: throw_user_error(Code::INVALID_AUTH, token_parameter);
        case TokenProblem::expired: throw_user_error(Code::AUTH_EXPIRED, token_parameter);
        case TokenProblem::none: break;
    }
    if (!user_allowed(state, check.claims, use)) throw_user_error(Code::INVALID_AUTH, token_parameter);
    // Comes last, so a token that is wrong anyway still gets its own error during simulated
    // expiry.
    if (state.faults.tokens_expired()) throw_user_error(Code::AUTH_EXPIRED, token_parameter);
    return check.claims;
}

}  // namespace larkbox::fake
