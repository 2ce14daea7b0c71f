#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace larkbox::fake {

// What a token grants once its signature checks out.
struct TokenClaims {
    std::string shard;
    std::int32_t user_id = 0;
    std::int64_t expires_ms = 0;
    bool second_factor_pending = false;  // good only for completing the sign-in
};

enum class TokenProblem { none, bad_format, not_ours, expired };

struct TokenCheck {
    TokenProblem problem = TokenProblem::none;
    TokenClaims claims;
};

// Tokens shaped like the service's own, "S=s1:U=1f:E=..:C=..:P=1cd:A=larkbox-fake:V=2:H=<32 hex>",
// where H signs everything before it with the service's secret. The secret is
// fixed by default so that tokens stay good across restarts of the service.
class TokenIssuer {
public:
    explicit TokenIssuer(std::string secret) : secret_(std::move(secret)) {}

    std::string issue(const TokenClaims& claims, std::int64_t now_ms) const;
    TokenCheck check(const std::string& token, std::int64_t now_ms) const;

private:
    std::string sign(const std::string& body) const;
    std::string secret_;
};

std::int64_t now_ms();

}  // namespace larkbox::fake
