#pragma once

#include <httplib.h>

#include <string>

#include <nlohmann/json.hpp>

namespace larkbox::fake {

// {"method", "path" (with its query), "headers": {lower-case name: value},
// "thrift_method"}; repeated headers are joined with ", ".
nlohmann::json describe_request(const httplib::Request& request, const std::string& thrift_method = {});

}  // namespace larkbox::fake
