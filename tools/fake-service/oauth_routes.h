#pragma once

#include <httplib.h>

#include "fake-service/service_state.h"

namespace larkbox::fake {

// OAuth 1.0a: POST (or GET) /oauth hands out request tokens and, with
// oauth_token and oauth_verifier, the account's token; GET /OAuth.action is
// the page the browser visits and answers with a redirect to the callback.
// Every /oauth request must carry a valid HMAC-SHA1 signature for the
// configured consumer key and secret, else 401.
void add_oauth_routes(httplib::Server& server, ServiceState& state);

}  // namespace larkbox::fake
