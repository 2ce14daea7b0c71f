#include "export/background_digest.h"

#include <memory>

#include "export/source_digest.h"

namespace larkbox::exports {

BackgroundDigest::BackgroundDigest(WorkerPool& pool, nlohmann::ordered_json settings, std::uint64_t max_bytes_ahead)
    : max_bytes_ahead_(max_bytes_ahead) {
    auto promise = std::make_shared<std::promise<std::string>>();
    result_ = promise->get_future();
    pool.submit([this, promise, settings = std::move(settings)] {
        try {
            SourceDigest digest(settings);
            while (true) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return closed_ || !waiting_.empty(); });
                if (waiting_.empty()) break;
                auto [guid, blob] = std::move(waiting_.front());
                waiting_.pop_front();
                lock.unlock();
                digest.add_note(guid, blob);
                lock.lock();
                waiting_bytes_ -= blob.size();
                changed_.notify_all();
            }
            promise->set_value(digest.hex());
        } catch (...) {
            {
                // The exporting thread must not wait for room that never comes.
                const std::lock_guard lock(mutex_);
                worker_failed_ = true;
                changed_.notify_all();
            }
            promise->set_exception(std::current_exception());
        }
    });
}

BackgroundDigest::~BackgroundDigest() {
    close();
    // The worker refers to this object until it has ended.
    if (result_.valid()) result_.wait();
}

void BackgroundDigest::add_note(std::string guid, std::string raw_blob) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return worker_failed_ || waiting_.empty() || waiting_bytes_ < max_bytes_ahead_; });
    if (worker_failed_) return;  // hex() reports the failure
    waiting_bytes_ += raw_blob.size();
    waiting_.emplace_back(std::move(guid), std::move(raw_blob));
    changed_.notify_all();
}

std::string BackgroundDigest::hex() {
    close();
    return result_.get();
}

void BackgroundDigest::close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

}  // namespace larkbox::exports
