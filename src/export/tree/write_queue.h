#pragma once

// Files of the Markdown, HTML and attachment exporters, written by pool
// workers while the exporting thread goes on with the next note. Every
// decision (names, what exists, what is removed, the state files) stays on
// the exporting thread; a job only renders and writes a file already decided
// on. The jobs ahead are bounded by the bytes they hold.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "edam_types.h"

#include "common/thread_pool.h"

namespace larkbox::exports {

// Bytes the writes ahead may hold (attachment bodies, note text); a write
// larger than this still goes ahead, alone.
inline constexpr std::uint64_t EXPORT_WRITE_AHEAD_BYTES = 8u << 20;
// Writes handed to a worker at once. Waking a worker for each small file
// cost the exporting thread more than deciding on the file.
inline constexpr std::size_t EXPORT_WRITES_PER_HANDOVER = 8;

class WriteQueue {
public:
    explicit WriteQueue(ThreadPool& pool, std::uint64_t budget = EXPORT_WRITE_AHEAD_BYTES);
    // Waits for the jobs still running: they refer to their callers' data.
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Runs `job`, which writes `path` and holds `bytes` in memory, on a
    // worker. Writes to one path keep their order. Jobs go to the workers a
    // few at a time, the rest at the latest when one is waited for.
    void submit(const std::filesystem::path& path, std::uint64_t bytes, std::function<void()> job);
    // Whether a write of `path` is handed over and perhaps not yet done: the
    // file counts as existing.
    bool pending(const std::filesystem::path& path) const { return paths_.contains(path.native()); }
    // Waits until every write handed over is done; raises the first failure.
    // Needed before anything is removed or recorded as written.
    void finish();

private:
    struct Job {
        std::filesystem::path path;
        std::uint64_t bytes = 0;
        std::future<void> done;
    };
    void collect_oldest();
    // Hands the jobs gathered so far to a worker.
    void hand_over();

    ThreadPool& pool_;
    std::uint64_t budget_;
    std::uint64_t charged_ = 0;
    std::deque<Job> jobs_;
    // Submitted, not yet handed to a worker; run in their order.
    std::vector<std::function<void()>> gathered_;
    // Hashed by their text: compared part by part, paths cost the exporting
    // thread more than handing over the write.
    std::unordered_multiset<std::string> paths_;
};

// A file the exporters write: through the queue when there is one, else at once.
void write_or_queue(WriteQueue* queue, const std::filesystem::path& path, std::uint64_t bytes,
                    std::function<void()> job);
// Whether a file exists or is about to.
bool exists_or_queued(const WriteQueue* queue, const std::filesystem::path& path);
// Whether a write of the file is handed over and perhaps not yet done.
bool queued(const WriteQueue* queue, const std::filesystem::path& path);
// Before a removal: the writes handed over are done.
void finish_writes(WriteQueue* queue);
// The note as the writes may hold it: queued writes may outlive the caller's
// note and get a copy; written at once, they borrow it.
std::shared_ptr<const evernote::edam::Note> note_for_writes(const WriteQueue* queue, const evernote::edam::Note& note);

}  // namespace larkbox::exports
