#pragma once

#include <httplib.h>

#include "fake-service/certificates.h"
#include "fake-service/service_state.h"

namespace larkbox::fake {

// The HTTPS server on 127.0.0.1 with every route of the service.
class FakeServer {
public:
    FakeServer(ServiceState& state, const CertificateFiles& certificates);

    // Binds 127.0.0.1 on `port` (0: any free port) and returns the port.
    int bind(int port);
    // Serves until stop() is called from another thread.
    void run();
    void stop();

private:
    httplib::SSLServer server_;
};

}  // namespace larkbox::fake
