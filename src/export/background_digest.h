#pragma once

// The source digest of a whole notebook, taken on a pool worker while the
// exporting thread reads the next rows. In an only-modified run over
// unchanged notes, reading the blobs and hashing them are the two halves of
// the work; side by side they take the time of the larger one. The digest is
// the very one SourceDigest gives for the same blobs, so recorded states
// still match.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "export/worker_pool.h"

namespace larkbox::exports {

// Blob bytes that may wait for the hashing worker.
inline constexpr std::uint64_t DIGEST_AHEAD_BYTES = 32u << 20;

class BackgroundDigest {
public:
    BackgroundDigest(WorkerPool& pool, nlohmann::ordered_json settings,
                     std::uint64_t max_bytes_ahead = DIGEST_AHEAD_BYTES);
    // Stops the worker when the digest was never asked for (a failed read).
    ~BackgroundDigest();
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    // Waits while the blobs handed over and not yet hashed exceed the bound,
    // unless none wait (a single larger blob still goes).
    void add_note(std::string guid, std::string raw_blob);
    // SHA-256 as SourceDigest::hex gives it; ends the digest.
    std::string hex();

private:
    void close();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::string, std::string>> waiting_;
    std::uint64_t waiting_bytes_ = 0;
    const std::uint64_t max_bytes_ahead_;
    bool closed_ = false;
    bool worker_failed_ = false;
    std::future<std::string> result_;
};

}  // namespace larkbox::exports
