#include "fake-service/edam_routes.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <thrift/TApplicationException.h>

#include <chrono>
#include <memory>
#include <shared_mutex>

#include "fake-service/latency.h"
#include "fake-service/request_record.h"
#include "fake-service/thrift_endpoint.h"

namespace larkbox::fake {

namespace {

// Closes the connection under the running request so that the client gets no
// answer at all, as when a connection drops on the way.
void drop_connection(const httplib::Request& request, httplib::Response& response) {
    // Without a TLS connection there is no socket to reach from here, so the client gets a 500 and
    // a closed connection instead.
    if (!request.ssl) {
        response.status = 500;
        response.set_header("Connection", "close");
        return;
    }
    SSL* ssl = const_cast<SSL*>(request.ssl);
    const int fd = SSL_get_fd(ssl);
    // Ends the TLS session, then both directions of the socket, so that what httplib writes after
    // the handler returns cannot reach the client. The descriptor is not closed, as httplib still
    // owns it.
    SSL_shutdown(ssl);
    ::shutdown(fd, SHUT_RDWR);
}

// Ends the connection at once with a reset, as a host does whose service is
// gone: the client never gets an answer to its request.
void refuse(const httplib::Request& request, httplib::Response& response) {
    if (!request.ssl) return drop_connection(request, response);
    const int fd = SSL_get_fd(const_cast<SSL*>(request.ssl));
    const linger abort_at_close{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_at_close, sizeof abort_at_close);
    ::shutdown(fd, SHUT_RDWR);
}

// Sends nothing until the client gives up (its side of the connection
// closes or sends something), at most a minute, then drops the connection.
void stall(const httplib::Request& request, httplib::Response& response) {
    if (request.ssl) {
        pollfd watched{SSL_get_fd(const_cast<SSL*>(request.ssl)), POLLIN | POLLRDHUP, 0};
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // poll returns 0 after 100 ms of silence, which keeps the loop going and the deadline
        // checked; an event or an error ends it.
        while (std::chrono::steady_clock::now() < give_up && ::poll(&watched, 1, 100) == 0) {
        }
    }
    drop_connection(request, response);
}

// Sends nothing while the call's method is held and the client stays, at
// most a minute; true when the hold was lifted with the client still there.
bool hold(const ServiceState& state, const std::string& method, const httplib::Request& request) {
    // poll() passes over a negative descriptor and only waits.
    pollfd watched{request.ssl ? SSL_get_fd(const_cast<SSL*>(request.ssl)) : -1, POLLIN | POLLRDHUP, 0};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (state.faults.held(method)) {
        // Anything from the client (its close included) means it has left.
        if (std::chrono::steady_clock::now() >= give_up || ::poll(&watched, 1, 20) != 0) return false;
    }
    return true;
}

// Announces the whole reply, sends its first half and closes the connection.
void cut_short(std::string reply, httplib::Response& response) {
    const std::size_t length = reply.size();
    // Shared because httplib calls the provider after this function has returned, and stores it in
    // a std::function, which must be copyable.
    auto body = std::make_shared<std::string>(std::move(reply));
    response.set_content_provider(length, "application/x-thrift",
                                  [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset > 0) return false;
                                      // A reply of 1001 bytes is announced as 1001 and stops after
                                      // 500, so the client can tell that it is incomplete.
                                      sink.write(body->data(), body->size() / 2);
                                      return false;  // closes the connection
                                  });
}

void serve(ServiceState& state, Store store, const std::string& shard, const httplib::Request& request,
           httplib::Response& response) {
    delay_request(state);
    const std::string method = peek_thrift_method(request.body).value_or("");
    nlohmann::json entry = describe_request(request, method);
    const std::optional<std::string> note_guid = peek_note_guid(request.body);
    const Faults::NoteFault note_fault = note_guid ? state.faults.take_note_fault(*note_guid) : Faults::NoteFault::none;
    if (note_guid) entry["note_guid"] = *note_guid;
    const Faults::Outage outage = state.faults.take_outage();
    if (outage != Faults::Outage::none) {
        entry["fault"] = outage == Faults::Outage::refuse ? "refused" : "silent";
        state.requests.add(std::move(entry));
        return outage == Faults::Outage::refuse ? refuse(request, response) : stall(request, response);
    }
    if (state.faults.take_reset() || note_fault == Faults::NoteFault::reset) {
        entry["fault"] = "reset";
        state.requests.add(std::move(entry));
        drop_connection(request, response);
        return;
    }
    const bool malformed = state.faults.malformed_reply(method) || note_fault == Faults::NoteFault::malformed_reply;
    if (malformed) entry["fault"] = "malformed_reply";
    if (note_fault == Faults::NoteFault::system_error) entry["fault"] = "system_error";
    if (note_fault == Faults::NoteFault::cut_short) entry["fault"] = "cut_short";
    if (note_fault == Faults::NoteFault::stall) entry["fault"] = "stall";
    if (state.faults.held(method)) {
        entry["fault"] = "held";
        // Logged as it arrives: a test waits for it to know the call is under way.
        state.requests.add(entry);
        if (!hold(state, method, request)) return drop_connection(request, response);
    } else {
        state.requests.add(std::move(entry));
    }
    if (note_fault == Faults::NoteFault::stall) return stall(request, response);
    if (malformed) {
        response.set_content(malformed_thrift_reply(), "application/x-thrift");
        return;
    }
    try {
        const std::shared_lock account_lock(state.account_mutex);
        ThriftReply reply = answer_thrift_call(state, store, shard, request.body);
        if (reply.method.empty()) {
            response.status = 400;
            response.set_content("the request body is not a Thrift binary call\n", "text/plain");
            return;
        }
        if (note_fault == Faults::NoteFault::cut_short) return cut_short(std::move(reply.body), response);
        response.set_content(std::move(reply.body), "application/x-thrift");
    } catch (const apache::thrift::TException& e) {
        response.status = 400;
        response.set_content(std::string("the Thrift call could not be read: ") + e.what() + "\n", "text/plain");
    }
}

}  // namespace

void add_edam_routes(httplib::Server& server, ServiceState& state) {
    server.Post("/edam/user", [&state](const httplib::Request& request, httplib::Response& response) {
        serve(state, Store::user, {}, request, response);
    });
    server.Post(R"(/edam/note/([A-Za-z0-9_-]+))",
                [&state](const httplib::Request& request, httplib::Response& response) {
                    serve(state, Store::note, request.matches[1], request, response);
                });
}

}  // namespace larkbox::fake
