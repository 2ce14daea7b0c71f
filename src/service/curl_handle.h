#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace larkbox::service {

// One libcurl easy handle with its error buffer. Makes sure libcurl's
// process-wide setup has run before the first handle exists.
class CurlHandle {
public:
    CurlHandle();

    CURL* get() const { return handle_.get(); }
    // Clears every option for the next transfer; open connections stay
    // and are reused by it when they fit.
    void reset();
    // The detail libcurl left for the last failed transfer, may be empty.
    std::string error_text() const { return error_buffer_.get(); }
    long os_errno() const;

    // Ends the transfer when nothing arrives for `limit`, connecting and the
    // TLS handshake included; raise_curl_error then reports a dropped
    // connection, which the store clients retry.
    void limit_stalls(std::chrono::seconds limit);
    const std::optional<std::chrono::seconds>& stall_limit() const { return stall_limit_; }

    template <typename Value>
    void set(CURLoption option, Value value) {
        curl_easy_setopt(handle_.get(), option, value);
    }

private:
    void apply_defaults();

    struct Cleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    std::unique_ptr<CURL, Cleanup> handle_;
    std::unique_ptr<char[]> error_buffer_;
    std::optional<std::chrono::seconds> stall_limit_;
};

// An owned list of header lines in the order they are sent.
class CurlHeaderList {
public:
    void append(const std::string& line);
    curl_slist* get() const { return list_.get(); }

private:
    struct Cleanup {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, Cleanup> list_;
};

// A CURLOPT_WRITEFUNCTION that appends the received bytes to the std::string
// given as CURLOPT_WRITEDATA.
size_t append_to_string(char* data, size_t size, size_t count, void* target);

// Raises the error kind of src/common/errors.h that a failed transfer
// belongs to; `what` names the request that failed.
[[noreturn]] void raise_curl_error(CURLcode code, const CurlHandle& handle, std::string_view what);

}  // namespace larkbox::service
