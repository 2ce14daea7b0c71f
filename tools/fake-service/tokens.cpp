/*
 * Issues and checks signed text tokens. issue writes the claims as colon-separated key=value parts
 * and appends an HMAC-MD5 of that text; check takes the text apart, recomputes the signature over
 * everything before the last ":H=" and compares. Both must agree on the key names, the hex numbers
 * and the signed range, or good tokens are refused.
 */
#include "fake-service/tokens.h"

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <optional>

#include "fake-service/digest.h"

namespace larkbox::fake {

namespace {

constexpr const char* full_permissions = "1cd";
constexpr const char* pending_permissions = "0";

std::optional<std::map<std::string, std::string>> split_parts(const std::string& token) {
    std::map<std::string, std::string> parts;
    std::size_t start = 0;
    while (start <= token.size()) {
        const std::size_t end = std::min(token.find(':', start), token.size());
        const std::string part = token.substr(start, end - start);
        const std::size_t eq = part.find('=');
        // An empty part is refused too, so an empty token or a trailing colon fails the whole
        // parse.
        if (eq == std::string::npos || eq == 0) return std::nullopt;
        parts[part.substr(0, eq)] = part.substr(eq + 1);
        start = end + 1;
    }
    return parts;
}

std::optional<std::int64_t> hex_number(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text must be consumed: 1f gives 31, while 1fz and a number too large for 64 bits
    // give nullopt.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string TokenIssuer::sign(const std::string& body) const { return to_hex(hmac_md5(secret_, body)); }

std::string TokenIssuer::issue(const TokenClaims& claims, std::int64_t now) const {
    const std::string body =
        fmt::format("S={}:U={:x}:E={:x}:C={:x}:P={}:A=larkbox-fake:V=2", claims.shard, claims.user_id,
                    claims.expires_ms, now, claims.second_factor_pending ? pending_permissions : full_permissions);
    return body + ":H=" + sign(body);
}

TokenCheck TokenIssuer::check(const std::string& token, std::int64_t now) const {
    TokenCheck result;
    const auto parts = split_parts(token);
    const std::size_t signature_at = token.rfind(":H=");
    if (!parts || signature_at == std::string::npos) return {TokenProblem::bad_format, {}};
    for (const char* key : {"S", "U", "E", "C", "A", "P"})
        if (!parts->count(key)) return {TokenProblem::bad_format, {}};
    const auto user = hex_number(parts->at("U"));
    const auto expires = hex_number(parts->at("E"));
    if (!user || !expires || !hex_number(parts->at("C"))) return {TokenProblem::bad_format, {}};
    if (token.substr(signature_at + 3) != sign(token.substr(0, signature_at))) return {TokenProblem::not_ours, {}};
    // Claims are filled in before the expiry test, so an expired token still tells whose it was,
    // while the earlier refusals return default claims.
    result.claims = {parts->at("S"), static_cast<std::int32_t>(*user), *expires, parts->at("P") == pending_permissions};
    // A token counts as expired from the exact millisecond of its expiry.
    if (*expires <= now) result.problem = TokenProblem::expired;
    return result;
}

}  // namespace larkbox::fake
