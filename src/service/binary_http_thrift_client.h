#pragma once

#include <memory>
#include <optional>
#include <string>

#include <thrift/protocol/TProtocol.h>

#include "service/curl_thrift_transport.h"

namespace larkbox::service {

// The binary protocol over one HTTP(S) store URL with the service's default
// headers: x-feature-version, accept, cache-control and our User-Agent;
// extra headers replace defaults of the same name.
class BinaryHttpThriftClient {
public:
    // ConnectionError "Failed to create Thrift binary http client: {e}" when
    // the transport cannot be made (e.g. a URL that is not http or https).
    BinaryHttpThriftClient(std::string url, std::optional<std::string> user_agent = std::nullopt,
                           const HttpHeaders& headers = {}, std::optional<std::string> cafile = std::nullopt);

    const std::string& url() const { return url_; }
    const std::optional<std::string>& cafile() const { return cafile_; }
    const HttpHeaders& default_headers() const { return default_headers_; }
    const std::shared_ptr<apache::thrift::protocol::TProtocol>& protocol() const { return protocol_; }
    const THttpClientHotfix& transport() const { return *transport_; }
    THttpClientHotfix& transport() { return *transport_; }

private:
    std::string url_;
    std::optional<std::string> cafile_;
    HttpHeaders default_headers_;
    std::shared_ptr<THttpClientHotfix> transport_;
    std::shared_ptr<apache::thrift::protocol::TProtocol> protocol_;
};

}  // namespace larkbox::service
