#include "fake-service/latency.h"

#include <chrono>
#include <thread>

namespace larkbox::fake {

namespace {

constexpr int handshake_round_trips = 2;

void sleep_ms(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Runs in the server thread that accepted the connection, before the
// handshake answers, so only that connection waits.
int on_client_hello(SSL*, int*, void* state) {
    sleep_ms(handshake_round_trips * static_cast<const ServiceState*>(state)->latency_ms);
    return SSL_CLIENT_HELLO_SUCCESS;
}

}  // namespace

void delay_request(const ServiceState& state) { sleep_ms(state.latency_ms); }

void delay_new_connections(SSL_CTX* context, const ServiceState& state) {
    SSL_CTX_set_client_hello_cb(context, on_client_hello, const_cast<ServiceState*>(&state));
}

}  // namespace larkbox::fake
