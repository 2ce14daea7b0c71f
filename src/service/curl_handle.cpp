#include "service/curl_handle.h"

#include <mutex>
#include <stdexcept>

namespace larkbox::service {
namespace {

void ensure_curl_global_init() {
    static std::once_flag once;
    // When the setup throws, the flag stays unset and the next constructor tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

}  // namespace

CurlHandle::CurlHandle() : error_buffer_(std::make_unique<char[]>(CURL_ERROR_SIZE)) {
    ensure_curl_global_init();
    handle_.reset(curl_easy_init());
    if (!handle_) throw std::runtime_error("libcurl could not create a transfer handle");
    apply_defaults();
}

void CurlHandle::reset() {
    curl_easy_reset(handle_.get());
    apply_defaults();
}

void CurlHandle::apply_defaults() {
    error_buffer_[0] = '\0';
    set(CURLOPT_ERRORBUFFER, error_buffer_.get());
    // Worker threads make requests; signals must not be used for name lookups.
    set(CURLOPT_NOSIGNAL, 1L);
}

long CurlHandle::os_errno() const {
    long value = 0;
    curl_easy_getinfo(handle_.get(), CURLINFO_OS_ERRNO, &value);
    return value;
}

void CurlHandle::limit_stalls(std::chrono::seconds limit) {
    stall_limit_ = limit;
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(limit.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limit.count()));
}

void CurlHeaderList::append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    (void)list_.release();
    // The grown list still contains the old nodes, so ownership is released first; resetting
    // directly would free them.
    list_.reset(grown);
}

size_t append_to_string(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace larkbox::service
