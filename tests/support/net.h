#pragma once

#include <atomic>
#include <thread>

namespace larkbox::test {

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_loopback_port();

// Listens on 127.0.0.1, accepts every connection, reads what arrives and
// never answers: the peer that leaves a client waiting.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    int accepted() const { return accepted_.load(); }

private:
    void serve();

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace larkbox::test
