/*
 * Turns an HTTP request into the JSON entry that the request log stores, folding header names to
 * lower case so that lookups need not care how a client spelled them.
 */
#include "fake-service/request_record.h"

#include <algorithm>
#include <cctype>

namespace larkbox::fake {

nlohmann::json describe_request(const httplib::Request& request, const std::string& thrift_method) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : request.headers) {
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        // httplib adds these connection details to the headers itself; the client did not send
        // them.
        if (key == "remote_addr" || key == "remote_port" || key == "local_addr" || key == "local_port") continue;
        headers[key] = headers.contains(key) ? headers[key].get<std::string>() + ", " + value : value;
    }
    return {{"method", request.method},
            {"path", request.target.empty() ? request.path : request.target},
            {"headers", headers},
            {"thrift_method", thrift_method}};
}

}  // namespace larkbox::fake
