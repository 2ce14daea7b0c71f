#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "common/errors.h"
#include "common/interrupt.h"
#include "service/curl_handle.h"

namespace larkbox::service {
namespace {

enum class Kind { connection, http_protocol, tls, name_resolution, timeout, other };

bool is_connection_errno(long os_errno) {
    return os_errno == ECONNRESET || os_errno == ECONNABORTED || os_errno == EPIPE || os_errno == ECONNREFUSED;
}

Kind classify(CURLcode code, long os_errno) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
            // Without a system error nothing was tried on the network (an
            // unsupported proxy scheme, say): another attempt fails alike.
            if (os_errno == ETIMEDOUT) return Kind::timeout;
            return is_connection_errno(os_errno) ? Kind::connection : Kind::other;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            // Only a refused, reset or aborted connection or a broken pipe is
            // worth another attempt; an unreachable network or host, or the
            // system giving up waiting, fails at once. Without a system error
            // the failure is taken as the connection's.
            if (os_errno == ETIMEDOUT) return Kind::timeout;
            if (os_errno == 0 || is_connection_errno(os_errno)) return Kind::connection;
            return Kind::other;
        case CURLE_PROXY: return Kind::connection;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_PARTIAL_FILE:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3: return Kind::http_protocol;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return Kind::name_resolution;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            // A malformed address or a protocol we cannot speak stays so.
            return Kind::other;
        case CURLE_OPERATION_TIMEDOUT: return Kind::timeout;
        case CURLE_SSL_CONNECT_ERROR:
            // A peer that resets the connection during the handshake has
            // failed the connection, not the certificate check.
            return is_connection_errno(os_errno) ? Kind::connection : Kind::tls;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED: return Kind::tls;
        default: return Kind::other;
    }
}

// "127.0.0.1:443": the host and port the transfer was for.
std::string peer_of(const CurlHandle& handle) {
    char* url = nullptr;
    curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &url);
    if (url == nullptr) return {};
    CURLU* parts = curl_url();
    std::string peer;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        peer = fmt::format("{}:{}", host, port);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parts);
    return peer;
}

}  // namespace

void raise_curl_error(CURLcode code, const CurlHandle& handle, std::string_view what) {
    // The transfer callback saw a stop: the user's, not the network's.
    if (code == CURLE_ABORTED_BY_CALLBACK) throw InterruptedError();
    std::string detail = handle.error_text();
    if (detail.empty()) detail = curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT && handle.stall_limit())
        throw ConnectionError(fmt::format("{}: nothing received for {} s", what, handle.stall_limit()->count()));
    // The two every outage shows, said plainly: they head every retry line.
    const std::string peer = peer_of(handle);
    if (!peer.empty() && handle.os_errno() == ECONNREFUSED && code == CURLE_COULDNT_CONNECT)
        throw ConnectionError(fmt::format("Connection to {} refused ({})", peer, what));
    if (!peer.empty() && handle.os_errno() == ECONNRESET)
        throw ConnectionError(fmt::format("Connection to {} was reset ({})", peer, what));
    const std::string message = fmt::format("{}: {}", what, detail);
    switch (classify(code, handle.os_errno())) {
        case Kind::connection: throw ConnectionError(message);
        case Kind::http_protocol: throw HttpProtocolError(message);
        case Kind::tls: throw TlsError(detail);
        case Kind::name_resolution: throw NameResolutionError(message);
        case Kind::timeout: throw NetworkTimeoutError(message);
        case Kind::other: break;
    }
    throw NetworkError(message);
}

}  // namespace larkbox::service
