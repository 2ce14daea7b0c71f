#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/errors.h"
#include "edam_types.h"
#include "storage/note_storage.h"
#include "storage/sqlite_storage.h"
#include "sync/evernote_client_sync.h"
#include "sync/note_client_worker.h"
#include "sync/note_download.h"
#include "sync/sync_outcome.h"

namespace larkbox::sync {

// The token belongs to another user than the database's; nothing was written.
class WrongAuthUserError : public LarkboxError {
public:
    WrongAuthUserError(std::string local, std::string remote)
        : LarkboxError(""), local_user(std::move(local)), remote_user(std::move(remote)) {}

    std::string local_user;
    std::string remote_user;
};

struct SyncCounters {
    std::int64_t notes_queued = 0;
    std::int64_t updated_or_added_notebooks = 0;
    std::int64_t updated_or_added_notes = 0;
    std::int64_t updated_or_added_tasks = 0;
    std::int64_t updated_or_added_reminders = 0;
    std::int64_t expunged_notebooks = 0;
    std::int64_t expunged_linked_notebooks = 0;
    std::int64_t expunged_notes = 0;
    std::int64_t expunged_tasks = 0;
    std::int64_t expunged_reminders = 0;
};

// One synchronisation run: the account's and the linked notebooks' chunks
// from their saved positions, deletions, the download queue kept in the
// database, the parallel download and, on request, tasks and reminders.
// Every position is saved as soon as its chunk is stored, so a run stopped
// anywhere is completed by the next one: `stop` ends it with
// InterruptedError after the chunk or note under way. All database work
// happens on the calling thread.
class NoteSynchronizer {
public:
    NoteSynchronizer(EvernoteClientSync& note_client, storage::SqliteStorage note_storage, int max_download_workers,
                     std::int64_t download_cache_memory_limit, bool include_tasks, StopToken stop = {});

    SyncOutcome sync();

    const SyncCounters& counters() const { return counters_; }
    NoteClientWorker& note_worker() { return note_worker_; }

private:
    void sync_user_notebooks();
    void sync_linked_notebook(const evernote::edam::LinkedNotebook& l_notebook);
    // Drops from a linked notebook's chunk the notes (and expunges) whose
    // guid is a note of the account's own notebooks, with a warning each.
    void skip_notes_of_own_guid(evernote::edam::SyncChunk& chunk,
                                const evernote::edam::LinkedNotebook& l_notebook) const;
    void process_chunk(const evernote::edam::SyncChunk& chunk);
    void expunge(const evernote::edam::SyncChunk& chunk);
    void expunge_linked_notebooks(const std::vector<std::string>& guids);
    void expunge_tasks(const std::vector<std::string>& task_ids, const std::vector<std::string>& reminder_ids);
    // `removed` of the `reported` deletions took a row; the rest were of
    // items never stored here, counted for the report.
    std::int64_t count_removed(std::int64_t removed, const std::vector<std::string>& reported);
    // Stored notes lose their failed runs, failed ones count one more.
    void keep_failure_counts(const DownloadResult& downloaded) const;
    // Linked notebooks that cannot be opened are skipped with a warning.
    void authorize_linked_notebooks(const std::vector<storage::NoteForSync>& queue);
    // The queue without notes of linked notebooks that could not be opened.
    std::vector<storage::NoteForSync> without_unreachable_notes(const std::vector<storage::NoteForSync>& queue) const;
    void sync_tasks();
    void report() const;

    EvernoteClientSync& note_client_;
    storage::SqliteStorage storage_;
    int max_download_workers_;
    bool include_tasks_;
    StopToken stop_;
    NoteClientWorker note_worker_;
    std::map<std::string, service::NotebookAuth> linked_notebooks_auth_;
    SyncCounters counters_;
    std::int64_t deletions_not_held_ = 0;
};

}  // namespace larkbox::sync
