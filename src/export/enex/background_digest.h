#pragma once

// The source digest of a whole notebook, its blobs hashed on the pool's
// workers while the exporting thread reads the next rows. In an
// only-modified run over unchanged notes, reading the blobs and hashing them
// are the whole work; side by side, and the hashing spread over every
// worker, they take little more than the reading. The digest is the very
// one SourceDigest gives for the same blobs.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/thread_pool.h"
#include "export/tree/source_digest.h"

namespace larkbox::exports {

// Blob bytes that may wait for the hashing workers, besides the batch being
// filled.
inline constexpr std::uint64_t DIGEST_AHEAD_BYTES = 4u << 20;
// Blobs go to the workers in batches of about this many bytes: waking a
// worker for each small blob costs more than hashing it.
inline constexpr std::uint64_t DIGEST_BATCH_BYTES = 1u << 20;

class BackgroundDigest {
public:
    BackgroundDigest(ThreadPool& pool, const nlohmann::ordered_json& settings,
                     std::uint64_t max_bytes_ahead = DIGEST_AHEAD_BYTES,
                     std::uint64_t batch_bytes = DIGEST_BATCH_BYTES);
    BackgroundDigest(const BackgroundDigest&) = delete;
    BackgroundDigest& operator=(const BackgroundDigest&) = delete;

    // Collects the blob into the current batch. A full batch goes to a
    // worker once the blobs handed over and not yet hashed are under the
    // bound, or none wait (a single larger batch still goes).
    void add_note(std::string guid, std::string raw_blob);
    // SHA-256 as SourceDigest::hex gives it; ends the digest.
    std::string hex();

private:
    // Blob bytes handed to workers and not yet hashed; the workers' jobs
    // share it, so a digest dropped half-way (a failed read) never waits.
    struct BytesAhead {
        std::mutex mutex;
        std::condition_variable hashed;
        std::uint64_t bytes = 0;
    };

    struct Batch {
        std::vector<std::string> guids;
        std::vector<std::string> blobs;
        std::uint64_t bytes = 0;
    };
    struct Hashing {
        std::vector<std::string> guids;
        std::future<std::vector<std::string>> digests;
    };

    // Hands the batch being filled to a worker, once the bytes waiting allow.
    void submit_batch();
    // Folds the blob digests that are ready, in file order.
    void fold_ready();
    void fold(Hashing& hashing);

    ThreadPool& pool_;
    const std::uint64_t max_bytes_ahead_;
    const std::uint64_t batch_bytes_;
    SourceDigest digest_;
    std::shared_ptr<BytesAhead> ahead_ = std::make_shared<BytesAhead>();
    Batch batch_;
    std::deque<Hashing> pending_;
};

}  // namespace larkbox::exports
