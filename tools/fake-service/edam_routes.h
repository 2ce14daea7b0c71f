#pragma once

#include <httplib.h>

#include "fake-service/service_state.h"

namespace larkbox::fake {

// POST /edam/user and POST /edam/note/{shard}: Thrift binary calls in, replies out.
void add_edam_routes(httplib::Server& server, ServiceState& state);

}  // namespace larkbox::fake
