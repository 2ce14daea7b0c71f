#pragma once

#include <httplib.h>

#include "fake-service/service_state.h"

namespace larkbox::fake {

// The tests' handle on the service (not recorded among the requests):
//   POST /_fake/faults      replace the fault set with the JSON body ({} clears); 400 when not understood
//   GET  /_fake/faults      the fault set now (reset_first counts down)
//   GET  /_fake/requests    JSON array of the requests served so far; DELETE clears it
//   GET  /_fake/token?user=NAME[&expired=1]   a token for that user as plain text; 404 for an unknown user
//   POST /_fake/edit        change the account as another client would (account_edits.h); 400 when refused
//   GET  /_fake/tasks       the tasks and reminders the event history leaves: {"tasks": {id: instance},
//                           "reminders": {id: instance}}
void add_control_routes(httplib::Server& server, ServiceState& state);

}  // namespace larkbox::fake
