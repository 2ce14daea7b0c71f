#pragma once

#include <openssl/ssl.h>

#include "fake-service/service_state.h"

namespace larkbox::fake {

// A distant service on loopback: `latency_ms` is one round trip. Every
// service request waits one round trip before it is answered, and every new
// TLS connection waits two more in its handshake (TCP and TLS each cost one),
// so that a client that opens a connection per call pays three round trips
// and one that keeps its connection pays one.
void delay_request(const ServiceState& state);
void delay_new_connections(SSL_CTX* context, const ServiceState& state);

}  // namespace larkbox::fake
