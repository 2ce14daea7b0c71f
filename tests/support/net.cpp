/*
 * Provides loopback TCP ports for tests, and a server that accepts connections and discards what
 * they send without ever answering. Both start from a socket bound to a port the kernel picks. The
 * server does its polling, accepting and reading on one thread, which its destructor stops and
 * joins.
 */
#include "support/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace larkbox::test {
namespace {

int bound_loopback_socket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for an unused port; getsockname then reads back the number it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

// The socket is closed before returning, so the port is no longer held for the caller.
int free_loopback_port() {
    int port = 0;
    ::close(bound_loopback_socket(port));
    return port;
}

SilentServer::SilentServer() {
    listen_fd_ = bound_loopback_socket(port_);
    if (::listen(listen_fd_, 16) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("listen failed");
    }
    thread_ = std::thread([this] { serve(); });
}

SilentServer::~SilentServer() {
    // The thread uses the listening socket until it has been joined, so the socket is closed last.
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
}

void SilentServer::serve() {
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    while (!stop_) {
        // The 50 ms timeout lets an idle loop notice stop_.
        if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
        // Slot 0 is the listener, so clients start at 1. Closed clients keep their slot with fd
        // -1, which the final cleanup skips.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char sink[4096];
            if (::read(fds[i].fd, sink, sizeof sink) <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;  // poll skips it from now on
            }
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                fds.push_back({client, POLLIN, 0});
                ++accepted_;
            }
        }
    }
    for (std::size_t i = 1; i < fds.size(); ++i)
        if (fds[i].fd >= 0) ::close(fds[i].fd);
}

}  // namespace larkbox::test
