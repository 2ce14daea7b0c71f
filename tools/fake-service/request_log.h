#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace larkbox::fake {

// Every request the service answered (or dropped on purpose), for the tests
// to inspect through GET /_fake/requests; each is also logged to stderr.
class RequestLog {
public:
    void add(nlohmann::json entry);
    nlohmann::json to_json() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> entries_;
};

}  // namespace larkbox::fake
