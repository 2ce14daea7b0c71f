/*
 * Keeps request tokens in a map from creation until they are exchanged. One mutex guards the map,
 * and callers receive copies, so they can go on using a token after the lock is released or the
 * entry erased.
 */
#include "fake-service/oauth_sessions.h"

#include "fake-service/digest.h"

namespace larkbox::fake {

RequestToken OAuthSessions::create(const std::string& callback) {
    RequestToken request{"larkbox-fake-rt." + random_hex(8), random_hex(16), callback, {}};
    std::lock_guard lock(mutex_);
    tokens_[request.token] = request;
    return request;
}

std::optional<RequestToken> OAuthSessions::find(const std::string& token) const {
    std::lock_guard lock(mutex_);
    const auto it = tokens_.find(token);
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

std::optional<RequestToken> OAuthSessions::authorize(const std::string& token) {
    std::lock_guard lock(mutex_);
    const auto it = tokens_.find(token);
    if (it == tokens_.end()) return std::nullopt;
    // Only the first authorization draws a verifier; a new one on each call would invalidate the
    // one already sent to the client.
    if (it->second.verifier.empty()) it->second.verifier = random_hex(10);
    return it->second;
}

void OAuthSessions::forget(const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_.erase(token);
}

}  // namespace larkbox::fake
