#pragma once

#include <chrono>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <thrift/transport/TVirtualTransport.h>

#include "common/errors.h"
#include "common/interrupt.h"

namespace larkbox::service {

// The largest reply a store call may bring: the service holds notes of up to
// 200 MB, and the rest is room for the note's other fields and the framing.
inline constexpr std::size_t MAX_REPLY_BYTES = std::size_t{256} << 20;

// A reply larger than the transport accepts. Never retried: the same call
// brings the same reply.
class ReplyTooLargeError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Thrift over HTTP(S) POST with libcurl. Writes collect the request; flush
// sends it and makes the reply body the data that reads return. A call has
// no deadline, but one that receives nothing for transfer_stall_limit()
// fails as a ConnectionError. The platform's proxy settings (https_proxy,
// no_proxy) apply, as libcurl reads them. Errors are the kinds of
// src/common/errors.h; a reply beyond `max_reply` bytes ends the transfer as
// soon as it is known to be too large, with ReplyTooLargeError.
class THttpClientHotfix : public apache::thrift::transport::TVirtualTransport<THttpClientHotfix> {
public:
    // `cafile`: the only CA list trusted; absent means the system's store.
    // Fails with std::invalid_argument for a URL that is not http(s).
    THttpClientHotfix(std::string url, std::optional<std::string> cafile, std::size_t max_reply = MAX_REPLY_BYTES);

    bool isOpen() const override { return true; }
    void open() override {}
    void close() override {}

    uint32_t read(uint8_t* buf, uint32_t len);
    void write(const uint8_t* buf, uint32_t len);
    void flush() override;
    // The reply is read through: its buffer, as large as the largest note,
    // is not kept until the next call.
    uint32_t readEnd() override;

    // Sent after Content-Type and Content-Length, in this order.
    void setCustomHeaders(HttpHeaders headers) { custom_headers_ = std::move(headers); }

    const std::string& url() const { return url_; }
    // The host the transport connects to, without the port.
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const std::optional<std::string>& cafile() const { return cafile_; }
    // A shorter stall limit than transfer_stall_limit(), for a run that gives
    // up on a silent service sooner.
    void set_stall_limit(std::chrono::seconds limit) { stall_limit_ = limit; }
    // Looked at several times a second during a call: once it answers true
    // the call ends with InterruptedError. The process-wide interrupt by default.
    void set_stop_check(StopCheck stop) { stop_ = std::move(stop); }

private:
    std::string post(std::string body);

    std::string url_;
    std::string host_;
    int port_ = 0;
    std::optional<std::string> cafile_;
    std::size_t max_reply_;
    std::optional<std::chrono::seconds> stall_limit_;
    StopCheck stop_ = interrupt_requested;
    HttpHeaders custom_headers_;
    std::string request_;
    std::string reply_;
    std::size_t reply_pos_ = 0;
};

}  // namespace larkbox::service
