/*
 * Gathers the option defaults as compile-time constants. Some are taken from the service layer, so
 * a change there also changes the command line.
 */
#pragma once

#include "service/retry.h"
#include "service/service_settings.h"

// Defaults of the command line's options; the desktop has its own.
namespace larkbox::app::config_defaults {

inline constexpr int NETWORK_ERROR_RETRY_COUNT = service::COMMAND_LINE_NETWORK_ERROR_RETRY_COUNT;
inline constexpr int OAUTH_LOCAL_PORT = 10500;
inline constexpr const char* OAUTH_HOST = "localhost";
inline constexpr int SYNC_CHUNK_MAX_RESULTS = 200;
inline constexpr int SYNC_MAX_DOWNLOAD_WORKERS = 5;
inline constexpr int SYNC_DOWNLOAD_CACHE_MEMORY_LIMIT = 256;  // megabytes
inline constexpr const char* DATABASE_NAME = "larkbox.db";
inline constexpr const char* BACKEND = service::BACKEND_EVERNOTE;
inline constexpr int SYNC_CHUNK_MAX_RESULTS_SERVER_LIMIT = 256;
inline constexpr int SYNC_MAX_DOWNLOAD_WORKERS_SANE_LIMIT = 256;
inline constexpr int SEARCH_LIMIT = 20;                                                              // results shown
// count() drops the unit, so the service constant must remain a duration in seconds: if it were
// declared as 5 minutes, this would silently become 5. The same holds for the rate limit wait
// below.
inline constexpr int SYNC_GIVE_UP_AFTER = static_cast<int>(service::DEFAULT_GIVE_UP_AFTER.count());  // seconds
inline constexpr int SYNC_MAX_RATE_LIMIT_WAIT =
    static_cast<int>(service::DEFAULT_MAX_RATE_LIMIT_WAIT.count());  // seconds

}  // namespace larkbox::app::config_defaults
