#include "service/curl_thrift_transport.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <thrift/TConfiguration.h>

#include "service/curl_handle.h"
#include "service/service_settings.h"

namespace larkbox::service {
namespace {

// Replies carry whole attachments; the transport bounds their size itself
// (Thrift's default cap of 100 MB is below the service's largest note).
std::shared_ptr<apache::thrift::TConfiguration> reply_configuration(std::size_t max_reply) {
    const int limit = static_cast<int>(std::min<std::size_t>(max_reply, INT_MAX));
    return std::make_shared<apache::thrift::TConfiguration>(limit, limit);
}

// Collects a reply body up to a limit. The announced length, when there is
// one, sizes the buffer once (no doubling of a large reply) and lets a reply
// that is too large fail before any of it is kept.
struct BoundedReply {
    CURL* handle;
    std::size_t limit;
    std::string body;
    bool too_large = false;

    static size_t append(char* data, size_t size, size_t count, void* target) {
        auto& reply = *static_cast<BoundedReply*>(target);
        const size_t bytes = size * count;
        if (reply.body.empty()) {
            curl_off_t announced = -1;
            curl_easy_getinfo(reply.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > 0 && static_cast<std::uint64_t>(announced) > reply.limit) return reply.refuse();
            if (announced > 0) reply.body.reserve(static_cast<size_t>(announced));
        }
        if (bytes > reply.limit - reply.body.size()) return reply.refuse();
        reply.body.append(data, bytes);
        return bytes;
    }
    size_t refuse() {
        too_large = true;
        body = std::string();
        return CURL_WRITEFUNC_ERROR;
    }
};

int abort_when_stopped(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& check = *static_cast<const StopCheck*>(stop);
    return check && check() ? 1 : 0;
}

struct UrlParts {
    std::string host;
    int port = 0;
};

UrlParts parse_url(const std::string& url) {
    struct Cleanup {
        void operator()(CURLU* u) const { curl_url_cleanup(u); }
    };
    std::unique_ptr<CURLU, Cleanup> parsed(curl_url());
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        throw std::invalid_argument(fmt::format("invalid URL '{}'", url));
    auto part = [&](CURLUPart which, unsigned flags) {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK) return std::string();
        std::string value(text);
        curl_free(text);
        return value;
    };
    const std::string scheme = part(CURLUPART_SCHEME, 0);
    if (scheme != "http" && scheme != "https")
        throw std::invalid_argument(fmt::format("unsupported URL scheme '{}' in '{}'", scheme, url));
    UrlParts parts;
    parts.host = part(CURLUPART_HOST, 0);
    parts.port = std::stoi(part(CURLUPART_PORT, CURLU_DEFAULT_PORT));
    return parts;
}

}  // namespace

THttpClientHotfix::THttpClientHotfix(std::string url, std::optional<std::string> cafile, std::size_t max_reply)
    : TVirtualTransport(reply_configuration(max_reply)),
      url_(std::move(url)),
      cafile_(std::move(cafile)),
      max_reply_(max_reply) {
    const UrlParts parts = parse_url(url_);
    host_ = parts.host;
    port_ = parts.port;
}

uint32_t THttpClientHotfix::read(uint8_t* buf, uint32_t len) {
    const std::size_t n = std::min<std::size_t>(len, reply_.size() - reply_pos_);
    if (n == 0) return 0;
    checkReadBytesAvailable(static_cast<long>(n));
    std::memcpy(buf, reply_.data() + reply_pos_, n);
    reply_pos_ += n;
    return static_cast<uint32_t>(n);
}

void THttpClientHotfix::write(const uint8_t* buf, uint32_t len) {
    request_.append(reinterpret_cast<const char*>(buf), len);
}

void THttpClientHotfix::flush() {
    // The request leaves the buffer whatever happens, so that a retried call
    // writes a fresh one.
    std::string body = std::move(request_);
    request_.clear();
    reply_.clear();
    reply_pos_ = 0;
    reply_ = post(std::move(body));
    resetConsumedMessageSize();
    updateKnownMessageSize(static_cast<long>(reply_.size()));
}

uint32_t THttpClientHotfix::readEnd() {
    std::string().swap(reply_);
    reply_pos_ = 0;
    return 0;
}

std::string THttpClientHotfix::post(std::string body) {
    // One handle per thread, reset before each call but keeping its open
    // connections: store clients are made per call, and without this every
    // call would pay a new TCP and TLS handshake. Handles are never shared
    // between threads, as libcurl requires.
    thread_local CurlHandle curl;
    curl.reset();
    CurlHeaderList headers;
    headers.append("Content-Type: application/x-thrift");
    headers.append(fmt::format("Content-Length: {}", body.size()));
    for (const auto& [name, value] : custom_headers_) headers.append(fmt::format("{}: {}", name, value));
    // libcurl's own Accept would duplicate ours; Expect: 100-continue
    // would stall large requests on servers that do not answer it.
    headers.append("Accept:");
    headers.append("Expect:");

    BoundedReply reply{curl.get(), max_reply_, {}};
    curl.set(CURLOPT_URL, url_.c_str());
    curl.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl.set(CURLOPT_POST, 1L);
    curl.set(CURLOPT_POSTFIELDS, body.data());
    curl.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl.set(CURLOPT_HTTPHEADER, headers.get());
    curl.set(CURLOPT_WRITEFUNCTION, &BoundedReply::append);
    curl.set(CURLOPT_WRITEDATA, &reply);
    // No deadline for the whole call, which may carry large attachments;
    // only a peer that sends nothing for the stall limit ends it.
    curl.limit_stalls(stall_limit_ ? std::min(*stall_limit_, transfer_stall_limit()) : transfer_stall_limit());
    // A stop (Ctrl-C, SIGTERM, SIGHUP, the window's Stop of this run) ends a
    // transfer that waits on a silent peer at once, not after the stall limit.
    curl.set(CURLOPT_NOPROGRESS, 0L);
    curl.set(CURLOPT_XFERINFOFUNCTION, &abort_when_stopped);
    curl.set(CURLOPT_XFERINFODATA, static_cast<void*>(&stop_));
    if (cafile_) {
        curl.set(CURLOPT_CAINFO, cafile_->c_str());
        curl.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    const CURLcode code = curl_easy_perform(curl.get());
    if (reply.too_large)
        throw ReplyTooLargeError(fmt::format("The reply to POST {} is larger than {} MiB, more than the service's "
                                             "largest note can take; the item is skipped",
                                             url_, max_reply_ >> 20));
    if (code != CURLE_OK) raise_curl_error(code, curl, fmt::format("POST {} failed", url_));
    return std::move(reply.body);
}

}  // namespace larkbox::service
