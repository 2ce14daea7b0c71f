/*
 * Fetches notes, sync chunks, tag names and access to linked notebooks from the Evernote service.
 * Both paging loops ask for the chunk after an update number, hand it to the caller's handler and
 * go on from its chunkHighUSN until that reaches updateCount. Tag and linked notebook lists are
 * requested on first use and kept in the object, so a later change at the service does not show in
 * them. The event stream takes another route: each event goes through handle_sync_event, whose
 * answer decides whether to go on.
 */
#include "sync/evernote_client_sync.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/log.h"
#include "sync/sync_event_items.h"

namespace larkbox::sync {

namespace {

using evernote::edam::EDAMNotFoundException;
using evernote::edam::LinkedNotebook;
using evernote::edam::Note;
using evernote::edam::SyncChunk;
using evernote::edam::SyncChunkFilter;

Logger logger() { return get_logger("evernote_client_sync"); }

// Tags are not among the kinds asked for; their names come from the separate tag lists. The __set_
// calls matter because Thrift sends an optional field only when it is marked as set.
SyncChunkFilter backup_filter() {
    SyncChunkFilter filter;
    filter.__set_includeNotes(true);
    filter.__set_includeNoteResources(true);
    filter.__set_includeNoteAttributes(true);
    filter.__set_includeNotebooks(true);
    filter.__set_includeExpunged(true);
    filter.__set_includeLinkedNotebooks(true);
    return filter;
}

// A chunk that names more to come must end above where it started, or
// paging would ask for the same chunk forever.
void require_progress(const SyncChunk& chunk, std::int32_t after_usn, const std::string& whose) {
    // Passes a chunk without a high mark, the last chunk, and one that moved on. After update 500,
    // a chunk ending at 500 of 900 throws, while one ending at 500 of 500 is simply the last.
    if (!chunk.__isset.chunkHighUSN || chunk.chunkHighUSN >= chunk.updateCount || chunk.chunkHighUSN > after_usn)
        return;
    throw SyncChunkStalledError(
        fmt::format("The service's sync chunk of {} after update {} did not advance (it ends at {} of {}); "
                    "what was stored so far is kept, run the sync again later",
                    whose, after_usn, chunk.chunkHighUSN, chunk.updateCount));
}

TagNames tag_names(const std::vector<evernote::edam::Tag>& tags) {
    TagNames names;
    for (const auto& tag : tags) names[tag.guid] = tag.name;
    return names;
}

}  // namespace

EvernoteClientSync::EvernoteClientSync(std::string backend, std::optional<std::string> token,
                                       int network_error_retry_count, std::optional<std::string> cafile,
                                       int max_chunk_results)
    : service::EvernoteClient(std::move(backend), std::move(token), network_error_retry_count, std::move(cafile)),
      max_chunk_results_(max_chunk_results) {}

Note EvernoteClientSync::get_note(const std::string& note_guid) {
    logger().debug("Downloading note [{}]", note_guid);
    Note note = note_store().getNote(note_guid, true, true, true, true);
    if (note.__isset.tagGuids && !note.tagGuids.empty()) {
        // Both calls return a reference into a cache held by this object, so the names are not
        // copied for each note.
        const TagNames& names = shared_mode_ ? list_notebook_tags(note.notebookGuid) : tags();
        std::vector<std::string> ordered;
        ordered.reserve(note.tagGuids.size());
        // A guid without a name fails the attempt; the worker retries it.
        for (const auto& guid : note.tagGuids) ordered.push_back(names.at(guid));
        // The names stand in the same order as tagGuids.
        note.__set_tagNames(std::move(ordered));
    }
    logger().debug("Finished downloading note [{}]", note.guid);
    return note;
}

void EvernoteClientSync::iter_sync_chunks(std::int32_t after_usn, const SyncChunkHandler& on_chunk) {
    const SyncChunkFilter filter = backup_filter();
    auto store = note_store();
    for (;;) {
        const SyncChunk chunk = store.getFilteredSyncChunk(after_usn, max_chunk_results_, filter);
        // Checked before the handler runs, so a chunk that stalls is never passed on; those before
        // it already were.
        require_progress(chunk, after_usn, "the account");
        on_chunk(chunk);
        // Without a high mark this value means nothing, but the test below then returns before it
        // is used. Otherwise a chunk ending at 120 of 300 makes the next request start after 120.
        after_usn = chunk.chunkHighUSN;
        // A chunk without a high mark holds nothing more to page through.
        if (!chunk.__isset.chunkHighUSN || chunk.chunkHighUSN >= chunk.updateCount) return;
    }
}

void EvernoteClientSync::iter_linked_notebook_sync_chunks(const LinkedNotebook& l_notebook, std::int32_t after_usn,
                                                          const SyncChunkHandler& on_chunk) {
    // A linked notebook is paged from the note store of its own shard, not the account's.
    auto store = get_note_store(l_notebook.shardId);
    for (;;) {
        SyncChunk chunk;
        try {
            chunk = store.getLinkedNotebookSyncChunk(l_notebook, after_usn, max_chunk_results_, false);
        } catch (const EDAMNotFoundException&) {
            logger().warning("Linked notebook '{}' [{}] is not accessible, skipping...", l_notebook.shareName,
                             l_notebook.guid);
            // Paging ends here without an error, so a caller tells this case from a notebook
            // without news only through found_inaccessible().
            inaccessible_.insert(l_notebook.guid);
            return;
        }
        // Nothing is newer than `after_usn`, so the handler is not called at all; iter_sync_chunks
        // would still hand over such a chunk.
        if (after_usn == chunk.updateCount) return;
        require_progress(chunk, after_usn, fmt::format("linked notebook '{}'", l_notebook.shareName));
        on_chunk(chunk);
        after_usn = chunk.chunkHighUSN;
        if (!chunk.__isset.chunkHighUSN || chunk.chunkHighUSN >= chunk.updateCount) return;
    }
}

service::NotebookAuth EvernoteClientSync::auth_linked_notebook(const std::string& l_notebook_guid,
                                                               const std::string& notebook_guid) {
    // Points into the cached list, which is not replaced once loaded, so it stays valid for the
    // rest of the call.
    const LinkedNotebook* found = nullptr;
    for (const auto& l_notebook : linked_notebooks())
        if (l_notebook.guid == l_notebook_guid) found = &l_notebook;
    if (!found)
        throw LinkedNotebookNotListedError(
            fmt::format("Linked notebook [{}] is no longer listed by the service", l_notebook_guid));
    const LinkedNotebook& l_notebook = *found;

    // Public means that the link carries a uri but no shared notebook id.
    const bool is_public = !l_notebook.__isset.sharedNotebookGlobalId && l_notebook.__isset.uri;
    logger().debug("Requesting access to linked notebook {} [{}]{}", l_notebook.shareName, l_notebook.guid,
                   is_public ? " [PUBLIC]" : "");
    // No share to authenticate against: the account's own token serves, or an empty one when the
    // client has none.
    if (is_public) return service::NotebookAuth{token() ? token()->raw : std::string(), l_notebook.shardId};
    auto store = get_note_store(l_notebook.shardId);
    return service::NotebookAuth{store.authenticateToSharedNotebook(notebook_guid).authenticationToken,
                                 l_notebook.shardId};
}

const std::vector<LinkedNotebook>& EvernoteClientSync::linked_notebooks() {
    // An empty list counts as loaded too. If the request throws, the cache stays unset and the
    // next call asks again.
    if (!linked_notebooks_) linked_notebooks_ = note_store().listLinkedNotebooks();
    return *linked_notebooks_;
}

const TagNames& EvernoteClientSync::tags() {
    if (!tags_) tags_ = tag_names(note_store().listTags());
    return *tags_;
}

const TagNames& EvernoteClientSync::list_notebook_tags(const std::string& notebook_guid) {
    auto found = notebook_tags_.find(notebook_guid);
    if (found == notebook_tags_.end())
        found = notebook_tags_.emplace(notebook_guid, tag_names(note_store().listTagsByNotebook(notebook_guid))).first;
    return found->second;
}

// The same count that the paging loops compare chunkHighUSN with.
std::int32_t EvernoteClientSync::get_remote_usn() { return note_store().getSyncState().updateCount; }

// A stream that just stops, with neither "complete" nor a final "close", gives false, so the
// caller can tell a cut-off stream from a finished one. Once set, the mark stays set whatever
// events follow.
bool EvernoteClientSync::iter_sync_chunks_v2(std::int64_t last_connection, const SyncChunkV2Handler& on_chunk) {
    bool reported_end = false;
    iter_sync_events(last_connection, [&](const service::ServerSentEvent& event) {
        const bool go_on = handle_sync_event(event, on_chunk);
        // "complete" says every item was sent; a "close" that ends the
        // stream says the same.
        if (event.event == "complete" || (event.event == "close" && !go_on)) reported_end = true;
        return go_on;
    });
    return reported_end;
}

}  // namespace larkbox::sync
