/*
 * Puts the binary Thrift protocol on an HTTP transport. The constructor merges the caller's
 * headers into the defaults, gives them to the transport, and only then builds the protocol on
 * that same transport.
 */
#include "service/binary_http_thrift_client.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "common/errors.h"
#include "service/utf8_repairing_binary_protocol.h"

namespace larkbox::service {
namespace {

bool same_header_name(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The casts are needed because tolower is undefined for negative char values.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

HttpHeaders build_headers(const std::optional<std::string>& user_agent, const HttpHeaders& extra) {
    HttpHeaders headers{
        {"x-feature-version", "3"},
        {"accept", "application/x-thrift"},
        {"cache-control", "no-cache"},
    };
    // Added before the merge, so that an extra `user-agent` in any case replaces it instead of
    // being sent beside it.
    if (user_agent) headers.emplace_back("User-Agent", *user_agent);
    for (const auto& [name, value] : extra) {
        // Named apart: clang 14 (the fuzz build) cannot capture a structured binding.
        auto same = std::find_if(headers.begin(), headers.end(), [&wanted = name](const auto& header) {
            return same_header_name(header.first, wanted);
        });
        // A replaced header keeps its place and spelling and takes only the new value; if `extra`
        // repeats a name, the last value wins.
        if (same != headers.end())
            same->second = value;
        else
            headers.emplace_back(name, value);
    }
    return headers;
}

}  // namespace

BinaryHttpThriftClient::BinaryHttpThriftClient(std::string url, std::optional<std::string> user_agent,
                                               const HttpHeaders& headers, std::optional<std::string> cafile)
    : url_(std::move(url)), cafile_(std::move(cafile)), default_headers_(build_headers(user_agent, headers)) {
    try {
        transport_ = std::make_shared<THttpClientHotfix>(url_, cafile_);
        transport_->setCustomHeaders(default_headers_);
        // The protocol shares the transport with `transport_`, so changes made through transport()
        // affect the calls sent through protocol().
        protocol_ = std::make_shared<TBinaryProtocolHotfix>(transport_);
    } catch (const std::exception& e) {
        throw ConnectionError(fmt::format("Failed to create Thrift binary http client: {}", e.what()));
    }
}

}  // namespace larkbox::service
