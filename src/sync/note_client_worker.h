#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/interrupt.h"
#include "edam_types.h"
#include "service/evernote_client.h"
#include "storage/search_index.h"
#include "sync/evernote_client_sync.h"
#include "sync/note_client_memory_manager.h"

namespace larkbox::sync {

inline constexpr int NOTE_DOWNLOAD_ATTEMPTS = 5;
// A note whose download failed in this many runs in a row gets one attempt
// per run: a few dead notes must not hold up the rest.
inline constexpr std::int64_t REPEATED_FAILURE_RUNS = 3;

// The download of one note failed for good; the note stays queued.
class NoteDownloadError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// A downloaded note that the backup cannot hold (more resources than a stored
// note may have). It is not stored and stays queued; one warning says why.
class NoteRefusedError : public NoteDownloadError {
public:
    using NoteDownloadError::NoteDownloadError;
};

// A worker was called after the download was stopped.
class WorkerStoppedError : public LarkboxError {
public:
    WorkerStoppedError() : LarkboxError("") {}
};

// A note as a worker hands it to the storing thread: already encoded, so
// that compression runs on the download threads. Only the metadata the row
// needs is kept beside the blob; `size` is what the note holds of the budget.
struct DownloadedNote {
    evernote::edam::Note note;
    std::string blob;
    storage::SearchDocument search_document;
    std::int64_t size = 0;
    // The note holds the budget's oversize slot until it is stored.
    bool holds_oversize_slot = false;
};

// Downloads notes on behalf of the pool threads. One object is shared by all
// of them; each thread builds and keeps its own clients, one per shard and
// token, and never uses another thread's.
class NoteClientWorker {
public:
    // `run_stop` is the run's stop: it ends the calls of every client the
    // workers build, as request_stop does.
    NoteClientWorker(std::string token, std::string backend, int network_error_retry_count, int max_chunk_results,
                     std::int64_t download_cache_memory_limit, std::optional<std::string> cafile,
                     StopToken run_stop = {});

    // Runs on a pool thread: waits for room in the budget, downloads,
    // encodes. WorkerStoppedError when stopped before starting.
    DownloadedNote operator()(const std::string& note_guid, const std::optional<service::NotebookAuth>& auth,
                              int attempts = NOTE_DOWNLOAD_ATTEMPTS);
    // At most NOTE_DOWNLOAD_ATTEMPTS tries with `client`.
    evernote::edam::Note download_note(EvernoteClientSync& client, const std::string& note_id,
                                       int attempts = NOTE_DOWNLOAD_ATTEMPTS) const;

    // The notes waiting for download, with the sizes their sync chunks gave
    // (this run's or an earlier, interrupted one's): those at least as large
    // as the budget are downloaded one at a time. Called before the
    // download starts.
    void expect_notes(const std::vector<storage::NoteForSync>& queue);

    // Given to every client the workers build; set before the download starts.
    void set_service_watch(std::shared_ptr<service::ServiceWatch> watch) { watch_ = std::move(watch); }
    const std::shared_ptr<service::ServiceWatch>& service_watch() const { return watch_; }

    void request_stop() { stop_.store(true); }
    bool stop_requested() const { return stop_.load(); }
    NoteClientMemoryManager& memory_manager() { return memory_manager_; }

    // "{shard}{token}" of every client built, by the thread that built it.
    std::vector<std::vector<std::string>> client_ids_by_thread() const;

private:
    using ClientMap = std::map<std::string, std::unique_ptr<EvernoteClientSync>>;
    EvernoteClientSync& client_for(const service::NotebookAuth& auth);
    // The note's blob, encoded once the budget has room for the encoder.
    std::string encode(const evernote::edam::Note& note);

    std::atomic<bool> stop_{false};
    const StopToken run_stop_;
    std::string token_;
    std::string backend_;
    int network_error_retry_count_;
    int max_chunk_results_;
    std::optional<std::string> cafile_;
    NoteClientMemoryManager memory_manager_;
    std::shared_ptr<service::ServiceWatch> watch_;
    // Guids of the waiting notes too large for the budget.
    std::set<std::string> oversize_notes_;
    // Guards only the outer map; each inner map belongs to one thread.
    mutable std::mutex clients_lock_;
    std::map<std::thread::id, ClientMap> clients_;
};

}  // namespace larkbox::sync
