#pragma once

#include <httplib.h>

#include "fake-service/service_state.h"

namespace larkbox::fake {

// The sync-event stream of the newer API, on the same host:
//   GET /sync/v1/download?lastConnection=T&connectionId=ID&entityFilter=[15,16]
// with "Authorization: Bearer <token of getNAPAccessToken>". Answers
// text/event-stream: a "connection" event {"connectionId"}, the account's
// task and reminder items changed at or after T in "sync" events of at most
// `sync_event_batch` items each, a "complete" event {"documentCount"} and a
// "close" event. entityFilter is logged, not applied: the history also holds
// a few items of other kinds, which a client must pass over anyway. A user
// other than the account's gets an empty stream; a missing or unknown bearer
// token gets 401, a missing or malformed lastConnection 400.
constexpr std::size_t sync_event_batch = 10;

void add_sync_event_routes(httplib::Server& server, ServiceState& state);

}  // namespace larkbox::fake
