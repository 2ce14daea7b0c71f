#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/evernote_types.h"
#include "edam_types.h"
#include "service/evernote_client.h"

namespace larkbox::sync {

using TagNames = std::map<std::string, std::string>;

// The service answered a sync chunk that ends where it began while saying
// that more is to come.
class SyncChunkStalledError : public ProgramTerminatedError {
public:
    using ProgramTerminatedError::ProgramTerminatedError;
};

// A linked notebook the account no longer lists.
class LinkedNotebookNotListedError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};
using SyncChunkHandler = std::function<void(const evernote::edam::SyncChunk&)>;
using SyncChunkV2Handler = std::function<void(const SyncChunkV2&)>;

// The client the synchroniser talks to: pages through the account's and the
// linked notebooks' sync chunks, opens linked notebooks, downloads whole
// notes with their tag names, and turns the task event stream into batches.
// Used by one thread; its caches live as long as it does.
class EvernoteClientSync : public service::EvernoteClient {
public:
    EvernoteClientSync(std::string backend, std::optional<std::string> token, int network_error_retry_count,
                       std::optional<std::string> cafile, int max_chunk_results);

    int max_chunk_results() const { return max_chunk_results_; }
    // Tag names then come from the note's notebook instead of the account.
    void set_shared_mode(bool shared) { shared_mode_ = shared; }

    // The note with content and every resource body, tag names filled in.
    evernote::edam::Note get_note(const std::string& note_guid);

    // Hands each chunk after `after_usn` to `on_chunk`; the first chunk is
    // always asked for. SyncChunkStalledError for a chunk that does not
    // advance.
    void iter_sync_chunks(std::int32_t after_usn, const SyncChunkHandler& on_chunk);
    // As iter_sync_chunks for one linked notebook; nothing when it has no
    // news, a warning and nothing when the service no longer shows it.
    void iter_linked_notebook_sync_chunks(const evernote::edam::LinkedNotebook& l_notebook, std::int32_t after_usn,
                                          const SyncChunkHandler& on_chunk);
    // Whether paging found the linked notebook inaccessible in this run.
    bool found_inaccessible(const std::string& l_notebook_guid) const {
        return inaccessible_.count(l_notebook_guid) > 0;
    }
    // LinkedNotebookNotListedError for a linked notebook the account does
    // not list.
    service::NotebookAuth auth_linked_notebook(const std::string& l_notebook_guid, const std::string& notebook_guid);

    // Linked notebooks in the order the service lists them.
    const std::vector<evernote::edam::LinkedNotebook>& linked_notebooks();
    const TagNames& tags();
    const TagNames& list_notebook_tags(const std::string& notebook_guid);
    std::int32_t get_remote_usn();

    // Hands one batch per non-empty "sync" event of the stream opened at
    // `last_connection` to `on_chunk`, until a "close" event or the end.
    // True when the service said that it had sent everything.
    bool iter_sync_chunks_v2(std::int64_t last_connection, const SyncChunkV2Handler& on_chunk);

private:
    int max_chunk_results_;
    bool shared_mode_ = false;
    std::optional<TagNames> tags_;
    std::map<std::string, TagNames> notebook_tags_;
    std::optional<std::vector<evernote::edam::LinkedNotebook>> linked_notebooks_;
    std::set<std::string> inaccessible_;
};

}  // namespace larkbox::sync
