#pragma once

#include <map>
#include <string>
#include <vector>

#include "service/evernote_client.h"
#include "storage/note_storage.h"
#include "sync/note_client_worker.h"

namespace larkbox::sync {

// Notes handed to the pool at a time; the next slice waits for this one.
inline constexpr std::size_t THREAD_CHUNK_SIZE = 1000;
// The longest wait for the workers of a slice once the download aborts.
inline constexpr int ABORT_WAIT_SECONDS = 30;

// What a download that ran to its end did with its queue.
struct DownloadResult {
    std::int64_t stored = 0;
    std::vector<std::string> stored_guids;
    // Notes whose download failed for good in this run; they stay queued.
    std::vector<storage::NoteForSync> failed;
};

// Downloads the queue on `max_download_workers` threads while the calling
// thread stores each note as it arrives. Notes that fail for good are
// logged and stay queued; a rate limit, any other error, a failure to store
// or a stop of the run stops the workers and reaches the caller; `result`
// then holds what was done until then. A note that failed in
// REPEATED_FAILURE_RUNS runs in a row gets one attempt.
void download_notes(const std::vector<storage::NoteForSync>& queue,
                    const std::map<std::string, service::NotebookAuth>& linked_notebooks_auth, NoteClientWorker& worker,
                    const storage::NoteStorage& notes, int max_download_workers, DownloadResult& result,
                    const StopToken& stop = {});

}  // namespace larkbox::sync
