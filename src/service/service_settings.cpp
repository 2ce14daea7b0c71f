/*
 * Answers where the service is and how long a transfer may stall, letting a non-empty environment
 * variable win over the built-in default. The environment is read on each call and nothing is
 * cached.
 */
#include "service/service_settings.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "service_build_settings.h"

namespace larkbox::service {
namespace {

std::optional<std::string> env_setting(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so "LARKBOX_API_HOST=" still yields the default host.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace

bool is_china_backend(std::string_view backend) { return backend.starts_with(BACKEND_CHINA); }

std::string backend_service_host(std::string_view backend) {
    std::string host;
    if (backend == BACKEND_EVERNOTE)
        host = DEFAULT_EVERNOTE_HOST;
    else if (backend == BACKEND_CHINA)
        host = DEFAULT_CHINA_HOST;
    else if (backend == BACKEND_CHINA_SANDBOX)
        host = DEFAULT_CHINA_SANDBOX_HOST;
    else
        throw std::invalid_argument(
            fmt::format("Unknown backend '{}': use one of evernote, china, china:sandbox", backend));
    // The override comes last, so an unknown backend name throws even when LARKBOX_SERVICE_HOST is
    // set.
    return env_setting("LARKBOX_SERVICE_HOST").value_or(host);
}

std::string sync_events_host() { return env_setting("LARKBOX_API_HOST").value_or(DEFAULT_SYNC_EVENTS_HOST); }

std::optional<std::string> ca_bundle_override() { return env_setting("LARKBOX_CA_BUNDLE"); }

std::chrono::seconds transfer_stall_limit() {
    const auto value = env_setting("LARKBOX_STALL_LIMIT");
    if (!value) return DEFAULT_TRANSFER_STALL_LIMIT;
    try {
        // stol reads the leading number, so "30s" means 30. Text without a number and values too
        // large for a long throw and, like zero or negative ones, lead to the default.
        const long seconds = std::stol(*value);
        if (seconds > 0) return std::chrono::seconds(seconds);
    } catch (const std::exception&) {
    }
    return DEFAULT_TRANSFER_STALL_LIMIT;
}

std::string tasks_doc_url() { return LARKBOX_TASKS_DOC_URL; }

}  // namespace larkbox::service
