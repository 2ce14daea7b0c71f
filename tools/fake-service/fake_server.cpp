#include "fake-service/fake_server.h"

#include <stdexcept>
#include <string>

#include "fake-service/control_routes.h"
#include "fake-service/edam_routes.h"
#include "fake-service/latency.h"
#include "fake-service/oauth_routes.h"
#include "fake-service/sync_event_routes.h"

namespace larkbox::fake {

FakeServer::FakeServer(ServiceState& state, const CertificateFiles& certificates)
    : server_(certificates.server_cert.c_str(), certificates.server_key.c_str()) {
    if (!server_.is_valid()) throw std::runtime_error("the HTTPS server could not load its certificate");
    // Short keep-alive so that stopping does not wait long for idle clients.
    server_.set_keep_alive_timeout(1);
    // A reply goes out in several writes (headers, body); without this each
    // small reply waits for the client's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    // Clients that keep their connection keep it, as with the real service.
    server_.set_keep_alive_max_count(100'000);
    delay_new_connections(server_.ssl_context(), state);
    add_edam_routes(server_, state);
    add_oauth_routes(server_, state);
    add_sync_event_routes(server_, state);
    add_control_routes(server_, state);
}

int FakeServer::bind(int port) {
    if (port == 0) {
        const int bound = server_.bind_to_any_port("127.0.0.1");
        if (bound <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
        return bound;
    }
    if (!server_.bind_to_port("127.0.0.1", port))
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + " (port taken?)");
    return port;
}

void FakeServer::run() { server_.listen_after_bind(); }

void FakeServer::stop() { server_.stop(); }

}  // namespace larkbox::fake
