/*
 * Gathers note blobs into batches, hashes each batch as one pool task and folds the digests into
 * the notebook's digest in the order of add_note calls. A bound on the bytes in flight holds the
 * caller back when hashing lags. Calling hex sends the last partial batch and waits for
 * everything, so it follows the last add_note.
 */
#include "export/enex/background_digest.h"

#include <chrono>

namespace larkbox::exports {

BackgroundDigest::BackgroundDigest(ThreadPool& pool, const nlohmann::ordered_json& settings,
                                   std::uint64_t max_bytes_ahead, std::uint64_t batch_bytes)
    : pool_(pool), max_bytes_ahead_(max_bytes_ahead), batch_bytes_(batch_bytes), digest_(settings) {}

void BackgroundDigest::add_note(std::string guid, std::string raw_blob) {
    batch_.bytes += raw_blob.size();
    batch_.guids.push_back(std::move(guid));
    batch_.blobs.push_back(std::move(raw_blob));
    if (batch_.bytes >= batch_bytes_) submit_batch();
    fold_ready();
}

void BackgroundDigest::submit_batch() {
    if (batch_.guids.empty()) return;
    const std::uint64_t size = batch_.bytes;
    {
        std::unique_lock lock(ahead_->mutex);
        // A batch larger than the whole bound still goes once nothing else is in flight.
        ahead_->hashed.wait(lock, [&] { return ahead_->bytes == 0 || ahead_->bytes < max_bytes_ahead_; });
        ahead_->bytes += size;
    }
    auto promise = std::make_shared<std::promise<std::vector<std::string>>>();
    // The guids stay on this side while the blobs move to the worker; equal positions tie them
    // together again in fold.
    pending_.push_back({std::move(batch_.guids), promise->get_future()});
    pool_.submit([promise, ahead = ahead_, size, blobs = std::move(batch_.blobs)] {
        try {
            std::vector<std::string> digests;
            digests.reserve(blobs.size());
            for (const std::string& blob : blobs) digests.push_back(blob_digest(blob));
            promise->set_value(std::move(digests));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
        const std::lock_guard lock(ahead->mutex);
        // Reached after a failed hash too, so a waiting submit_batch is always released.
        ahead->bytes -= size;
        ahead->hashed.notify_all();
    });
    // Resets the byte count along with the moved-from vectors.
    batch_ = {};
}

void BackgroundDigest::fold_ready() {
    while (!pending_.empty() &&
           pending_.front().digests.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        fold(pending_.front());
        pending_.pop_front();
    }
}

void BackgroundDigest::fold(Hashing& hashing) {
    // Rethrows here, on the calling thread, whatever the worker's hashing threw.
    const std::vector<std::string> digests = hashing.digests.get();
    for (std::size_t i = 0; i < digests.size(); ++i) digest_.add_note_digest(hashing.guids[i], digests[i]);
}

std::string BackgroundDigest::hex() {
    submit_batch();
    for (Hashing& hashing : pending_) fold(hashing);
    pending_.clear();
    return digest_.hex();
}

}  // namespace larkbox::exports
