/*
 * Keeps request entries in the order they are added and prints a one-line summary of each. A mutex
 * guards the list, and to_json returns a copy of it.
 */
#include "fake-service/request_log.h"

#include <cstdio>

namespace larkbox::fake {

void RequestLog::add(nlohmann::json entry) {
    std::string line = entry.value("method", "") + " " + entry.value("path", "");
    if (!entry.value("thrift_method", "").empty()) line += " " + entry.value("thrift_method", "");
    if (entry.contains("fault")) line += " [fault: " + entry.value("fault", "") + "]";
    std::fprintf(stderr, "fake-service: %s\n", line.c_str());
    std::fflush(stderr);
    // Taken only after printing, so slow stderr output does not block readers of the list.
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

nlohmann::json RequestLog::to_json() const {
    std::lock_guard lock(mutex_);
    return nlohmann::json(entries_);
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace larkbox::fake
