#include "sync/note_download.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "common/chunks.h"
#include "common/interrupt.h"
#include "common/log.h"
#include "common/progress.h"
#include "common/thread_pool.h"
#include "common/time_text.h"
#include "storage/commit_group.h"

namespace larkbox::sync {

namespace {

using evernote::edam::EDAMSystemException;
using storage::NoteForSync;

Logger logger() { return get_logger("note_synchronizer"); }

// How often the storing thread looks for a stop while it waits.
constexpr auto INTERRUPT_POLL = std::chrono::milliseconds(100);

// Stored notes are committed together, at least this often: a commit per
// note wrote the database over a dozen times in a first sync, and a run
// stopped hard downloads again at most the notes of the last two seconds.
constexpr storage::CommitGroup::Bounds STORE_COMMITS{std::chrono::seconds(2), 1000};

struct JobOutcome {
    std::optional<DownloadedNote> note;
    std::exception_ptr error;
};

// The jobs of one slice and the order in which they finish. Shared with the
// jobs, so that it outlives a storing thread that has given up on them.
class SliceState {
public:
    explicit SliceState(std::size_t size) : outcomes_(size) {}

    void finish(std::size_t index, JobOutcome outcome) {
        {
            const std::lock_guard lock(lock_);
            outcomes_[index] = std::move(outcome);
            finished_.push_back(index);
            if (outcomes_[index].error) any_failed_ = true;
        }
        changed_.notify_all();
    }

    // The next finished job, or nothing after `timeout`.
    std::optional<std::size_t> next_finished(std::chrono::milliseconds timeout) {
        std::unique_lock lock(lock_);
        if (!changed_.wait_for(lock, timeout, [this] { return !finished_.empty(); })) return std::nullopt;
        const std::size_t index = finished_.front();
        finished_.pop_front();
        return index;
    }

    JobOutcome take(std::size_t index) {
        const std::lock_guard lock(lock_);
        return std::move(outcomes_[index]);
    }

    // Waits until every job has finished or one has failed, at most `limit`.
    void wait_for_failure_or_end(std::chrono::seconds limit) {
        std::unique_lock lock(lock_);
        changed_.wait_for(lock, limit, [this] { return any_failed_ || all_finished(); });
    }

private:
    bool all_finished() const {
        for (const auto& outcome : outcomes_)
            if (!outcome.note && !outcome.error) return false;
        return true;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<JobOutcome> outcomes_;
    std::deque<std::size_t> finished_;
    bool any_failed_ = false;
};

std::optional<service::NotebookAuth> auth_for(const NoteForSync& note,
                                              const std::map<std::string, service::NotebookAuth>& auths) {
    if (!note.linked_notebook_guid) return std::nullopt;
    return auths.at(*note.linked_notebook_guid);
}

void abort_slice(NoteClientWorker& worker, SliceState& state) {
    logger().warning("Aborting, please wait...");
    worker.request_stop();
    worker.memory_manager().reset_memory();
    state.wait_for_failure_or_end(std::chrono::seconds(ABORT_WAIT_SECONDS));
}

void store(const storage::NoteStorage& notes, storage::CommitGroup& commits, NoteClientWorker& worker,
           DownloadedNote& downloaded) {
    notes.add_encoded_note(downloaded.note, downloaded.blob, &downloaded.search_document);
    commits.added();
    worker.memory_manager().sub_size(downloaded.size);
    if (downloaded.holds_oversize_slot) worker.memory_manager().release_oversize_slot();
}

// While the workers wait out a rate limit, the bar counts down to the end.
void show_rate_limit_wait(const NoteClientWorker& worker, ProgressBar& bar) {
    const auto until = worker.service_watch() ? worker.service_watch()->rate_limit_until() : std::nullopt;
    if (!until) return bar.set_note({});
    const auto left = std::chrono::ceil<std::chrono::seconds>(*until - service::ServiceWatch::Clock::now());
    bar.set_note(fmt::format("rate limit: going on in {} (Ctrl-C stops)", get_time_txt(left.count())));
}

// Takes each job of the slice as it finishes; the first fatal error ends it.
void handle_results(std::span<const NoteForSync> slice, SliceState& state, NoteClientWorker& worker,
                    const storage::NoteStorage& notes, storage::CommitGroup& commits, ProgressBar& bar,
                    DownloadResult& result, const StopToken& stop) {
    for (std::size_t handled = 0; handled < slice.size();) {
        stop.raise_if_requested();
        commits.commit_if_due();
        show_rate_limit_wait(worker, bar);
        const auto index = state.next_finished(INTERRUPT_POLL);
        if (!index) continue;
        ++handled;
        JobOutcome outcome = state.take(*index);
        const std::string& title = slice[*index].title;
        if (!outcome.error) {
            store(notes, commits, worker, *outcome.note);
            ++result.stored;
            result.stored_guids.push_back(slice[*index].guid);
            bar.advance();
            continue;
        }
        try {
            std::rethrow_exception(outcome.error);
        } catch (const NoteRefusedError& e) {
            logger().warning("{}", e.what());
            bar.advance();
        } catch (const NoteDownloadError& e) {
            logger().error("{}", e.what());
            logger().warning("Note '{}' will be skipped for this run and retried during the next sync.", title);
            result.failed.push_back(slice[*index]);
            bar.advance();
        } catch (const EDAMSystemException&) {
            throw;
        } catch (const service::ServiceUnreachableError&) {
            throw;
        } catch (const WorkerStoppedError&) {
            // A worker may see the stop before this thread does.
            stop.raise_if_requested();
            throw;
        } catch (...) {
            logger().critical("Unknown exception caught while downloading note '{}'!", title);
            throw;
        }
    }
}

void download_slice(std::span<const NoteForSync> slice, const std::map<std::string, service::NotebookAuth>& auths,
                    NoteClientWorker& worker, const storage::NoteStorage& notes, storage::CommitGroup& commits,
                    ThreadPool& pool, ProgressBar& bar, DownloadResult& result, const StopToken& stop) {
    auto state = std::make_shared<SliceState>(slice.size());
    for (std::size_t i = 0; i < slice.size(); ++i) {
        const int attempts = slice[i].failed_runs >= REPEATED_FAILURE_RUNS ? 1 : NOTE_DOWNLOAD_ATTEMPTS;
        pool.submit([state, i, &worker, guid = slice[i].guid, auth = auth_for(slice[i], auths), attempts] {
            JobOutcome outcome;
            try {
                outcome.note = worker(guid, auth, attempts);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            state->finish(i, std::move(outcome));
        });
    }
    try {
        handle_results(slice, *state, worker, notes, commits, bar, result, stop);
    } catch (...) {
        // What is stored is kept before the wait for the workers.
        commits.commit_quietly();
        abort_slice(worker, *state);
        throw;
    }
}

}  // namespace

void download_notes(const std::vector<NoteForSync>& queue, const std::map<std::string, service::NotebookAuth>& auths,
                    NoteClientWorker& worker, const storage::NoteStorage& notes, int max_download_workers,
                    DownloadResult& result, const StopToken& stop) {
    logger().info("Downloading {} note(s)...", queue.size());
    logger().debug("Sync worker threads: {}", max_download_workers);
    // The pool is declared after nothing the jobs use: they hold the slice
    // state themselves, and the worker outlives this call.
    ThreadPool pool(static_cast<unsigned>(max_download_workers));
    ProgressBar bar(static_cast<std::int64_t>(queue.size()));
    storage::CommitGroup commits(notes.db(), "storing notes", STORE_COMMITS);
    for (const auto slice : chunks(queue, THREAD_CHUNK_SIZE))
        download_slice(slice, auths, worker, notes, commits, pool, bar, result, stop);
    commits.commit();
    pool.close();
}

}  // namespace larkbox::sync
