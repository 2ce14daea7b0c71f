#include "export/tree/write_queue.h"

#include <memory>
#include <utility>

namespace larkbox::exports {

WriteQueue::WriteQueue(ThreadPool& pool, std::uint64_t budget) : pool_(pool), budget_(budget) {}

WriteQueue::~WriteQueue() {
    // Gathered jobs run too: their futures are waited for below. A job that
    // cannot be handed over is dropped with its promise, which then reports
    // it broken instead of never.
    try {
        hand_over();
    } catch (...) {
        gathered_.clear();
    }
    for (Job& job : jobs_)
        if (job.done.valid()) job.done.wait();
}

void WriteQueue::submit(const std::filesystem::path& path, std::uint64_t bytes, std::function<void()> job) {
    // Two writes of one path (two notes of one title with --overwrite) land
    // in the order the notes came, as they would one after the other.
    if (pending(path)) finish();
    while (!jobs_.empty() && charged_ + bytes > budget_) collect_oldest();
    auto promise = std::make_shared<std::promise<void>>();
    jobs_.push_back({path, bytes, promise->get_future()});
    charged_ += bytes;
    paths_.insert(path.native());
    gathered_.push_back([promise, job = std::move(job)] {
        try {
            job();
            promise->set_value();
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    // A write larger than the budget is not held back for others.
    if (gathered_.size() >= EXPORT_WRITES_PER_HANDOVER || bytes >= budget_) hand_over();
}

void WriteQueue::hand_over() {
    if (gathered_.empty()) return;
    // Jobs of one hand-over run one after the other, in the order given,
    // so that a job waiting for an earlier one waits for one already
    // running or done.
    pool_.submit([jobs = std::move(gathered_)] {
        for (const auto& job : jobs) job();
    });
    gathered_.clear();
}

void WriteQueue::finish() {
    while (!jobs_.empty()) collect_oldest();
}

void WriteQueue::collect_oldest() {
    hand_over();
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    charged_ -= job.bytes;
    if (const auto held = paths_.find(job.path.native()); held != paths_.end()) paths_.erase(held);
    job.done.get();
}

void write_or_queue(WriteQueue* queue, const std::filesystem::path& path, std::uint64_t bytes,
                    std::function<void()> job) {
    if (queue)
        queue->submit(path, bytes, std::move(job));
    else
        job();
}

bool exists_or_queued(const WriteQueue* queue, const std::filesystem::path& path) {
    return queued(queue, path) || std::filesystem::exists(path);
}

bool queued(const WriteQueue* queue, const std::filesystem::path& path) { return queue && queue->pending(path); }

void finish_writes(WriteQueue* queue) {
    if (queue) queue->finish();
}

std::shared_ptr<const evernote::edam::Note> note_for_writes(const WriteQueue* queue, const evernote::edam::Note& note) {
    if (queue) return std::make_shared<const evernote::edam::Note>(note);
    return {std::shared_ptr<const evernote::edam::Note>(), &note};
}

}  // namespace larkbox::exports
