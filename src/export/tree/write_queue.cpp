#include "export/tree/write_queue.h"

#include <memory>
#include <utility>

namespace larkbox::exports {

WriteQueue::WriteQueue(ThreadPool& pool, std::uint64_t budget) : pool_(pool), budget_(budget) {}

WriteQueue::~WriteQueue() {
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
    pool_.submit([promise, job = std::move(job)] {
        try {
            job();
            promise->set_value();
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
}

void WriteQueue::finish() {
    while (!jobs_.empty()) collect_oldest();
}

void WriteQueue::collect_oldest() {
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
    return (queue && queue->pending(path)) || std::filesystem::exists(path);
}

void finish_writes(WriteQueue* queue) {
    if (queue) queue->finish();
}

std::shared_ptr<const evernote::edam::Note> note_for_writes(const WriteQueue* queue, const evernote::edam::Note& note) {
    if (queue) return std::make_shared<const evernote::edam::Note>(note);
    return {std::shared_ptr<const evernote::edam::Note>(), &note};
}

}  // namespace larkbox::exports
