/*
 * Hashes note blobs on pool workers and folds the results into one digest in the order the notes
 * were added. Each add_note hands over a blob and folds what is ready; hex waits for the rest, so
 * it comes last.
 */
#include "export/background_digest.h"

#include <chrono>

namespace larkbox::exports {

BackgroundDigest::BackgroundDigest(WorkerPool& pool, const nlohmann::ordered_json& settings,
                                   std::uint64_t max_bytes_ahead)
    : pool_(pool), max_bytes_ahead_(max_bytes_ahead), digest_(settings) {}

void BackgroundDigest::add_note(std::string guid, std::string raw_blob) {
    const std::uint64_t size = raw_blob.size();
    {
        std::unique_lock lock(ahead_->mutex);
        // The size is added after the check, so the total can pass the bound by one blob: with a
        // bound of 32, 30 waiting still admits 10.
        ahead_->hashed.wait(lock, [&] { return ahead_->bytes == 0 || ahead_->bytes < max_bytes_ahead_; });
        ahead_->bytes += size;
    }
    auto promise = std::make_shared<std::promise<std::string>>();
    pending_.emplace_back(std::move(guid), promise->get_future());
    pool_.submit([promise, ahead = ahead_, size, blob = std::move(raw_blob)] {
        try {
            promise->set_value(blob_digest(blob));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
        const std::lock_guard lock(ahead->mutex);
        // Also reached after a failed hash; otherwise add_note could wait forever.
        ahead->bytes -= size;
        ahead->hashed.notify_all();
    });
    fold_ready();
}

void BackgroundDigest::fold_ready() {
    // Stops at the first unfinished digest, even if later ones are ready, to keep note order.
    while (!pending_.empty() &&
           pending_.front().second.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        digest_.add_note_digest(pending_.front().first, pending_.front().second.get());
        pending_.pop_front();
    }
}

std::string BackgroundDigest::hex() {
    for (auto& [guid, blob] : pending_) digest_.add_note_digest(guid, blob.get());
    pending_.clear();
    return digest_.hex();
}

}  // namespace larkbox::exports
