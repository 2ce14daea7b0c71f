/*
 * Gathers elements into a batch, hands each full batch to the pool as one hashing job and keeps
 * one future per job, oldest first. Jobs touch only their own batch and promise, so failed_ is set
 * on the calling thread alone and needs no lock. A mismatch shows once its future is taken: in
 * submit when the queue is full, or in all_match at the end.
 */
#include "export/enex/element_check.h"

#include <memory>

#include "export/tree/source_digest.h"

namespace larkbox::exports {

ElementCheck::ElementCheck(ThreadPool& pool, std::uint64_t batch_bytes)
    : pool_(pool), batch_bytes_(batch_bytes), max_pending_(2 * static_cast<std::size_t>(pool.size()) + 1) {}

bool ElementCheck::add(std::string_view bytes, std::string_view digest) {
    batch_.bytes.append(bytes);
    batch_.elements.emplace_back(bytes.size(), std::string(digest));
    if (batch_.bytes.size() >= batch_bytes_) submit();
    return !failed_;
}

void ElementCheck::submit() {
    if (batch_.elements.empty()) return;
    while (pending_.size() >= max_pending_) take_oldest();
    // The job owns its batch and its promise: nothing of this object, which
    // a caller that stops early may drop while jobs still run.
    auto promise = std::make_shared<std::promise<bool>>();
    pending_.push_back(promise->get_future());
    auto batch = std::make_shared<Batch>(std::move(batch_));
    // A moved-from batch has no promised content, so it is reset before the next add.
    batch_ = {};
    pool_.submit([promise, batch] {
        try {
            std::string_view rest(batch->bytes);
            bool match = true;
            for (const auto& [length, digest] : batch->elements) {
                match = match && sha256_digest(rest.substr(0, length)) == digest;
                rest.remove_prefix(length);
            }
            promise->set_value(match);
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
}

void ElementCheck::take_oldest() {
    // get rethrows what the job threw: a failed hash is an exception, not a mismatch.
    if (!pending_.front().get()) failed_ = true;
    pending_.pop_front();
}

bool ElementCheck::all_match() {
    submit();
    while (!pending_.empty()) take_oldest();
    return !failed_;
}

}  // namespace larkbox::exports
