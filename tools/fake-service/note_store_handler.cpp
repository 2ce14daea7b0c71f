/*
 * Answers note store calls for one shard out of the account data in the shared ServiceState. Each
 * call enters through account_store or linked_stores, which apply the configured call faults and
 * check the token before any notes or notebooks are read. Calls that serve both kinds of store
 * branch on is_account_shard, and data of a linked notebook is handed out only after
 * accessible_linked has accepted its store. Sync chunks and notes are put together by
 * build_sync_chunk and note_for_download, while further faults in the state can replace or trim a
 * result.
 */
#include "fake-service/note_store_handler.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "fake-service/call_guard.h"
#include "fake-service/edam_errors.h"
#include "fake-service/sync_chunks.h"

namespace larkbox::fake {

namespace {

using Code = edam::EDAMErrorCode;

// The smallest accepted value is 1: a chunk limited to 0 entries could never move a client
// forward.
void check_max_entries(int32_t max_entries) {
    if (max_entries < 1) throw_user_error(Code::BAD_DATA_FORMAT, "maxEntries");
}

// A share can be named by the guid of its link, by its global id or by the guid of the notebook
// behind it. front() requires that a shared store holds at least one notebook.
bool names_share(const SharedStore& store, const std::string& key) {
    return store.link.guid == key || store.link.sharedNotebookGlobalId == key ||
           store.data.notebooks.front().guid == key;
}

// Collects the tag guids in use first and then walks the store's tags, so the result keeps the
// store's order and names a tag once however many notes carry it. Notes in the trash count as
// well, and a guid without a matching tag is dropped.
std::vector<edam::Tag> tags_of_notebook(const NoteStoreData& store, const std::string& notebook_guid) {
    std::set<std::string> used;
    for (const StoredNote& n : store.notes)
        if (n.note.notebookGuid == notebook_guid) used.insert(n.note.tagGuids.begin(), n.note.tagGuids.end());
    std::vector<edam::Tag> tags;
    for (const edam::Tag& t : store.tags)
        if (used.count(t.guid)) tags.push_back(t);
    return tags;
}

bool has_notebook(const NoteStoreData& store, const std::string& guid) {
    return std::any_of(store.notebooks.begin(), store.notebooks.end(),
                       [&](const edam::Notebook& n) { return n.guid == guid; });
}

}  // namespace

// Call faults come before the token check, and the shard is compared last, so a caller with a bad
// token does not learn which shard is right. The result refers to the live account data and is not
// a copy.
const NoteStoreData& NoteStoreHandler::account_store(const std::string& method, const std::string& token) {
    apply_call_faults(state_, method);
    require_token(state_, token, TokenUse::account_note_store);
    if (!is_account_shard())
        throw_system_error(Code::SHARD_UNAVAILABLE,
                           "the account's notes are on shard " + state_.account.user.shardId + ", not " + shard_);
    return state_.account.own;
}

// A shard without linked notebooks yields an empty list and no error; callers that look for one
// notebook turn that into a not-found error. The pointers lead into state_.account.shared and hold
// only while that vector is unchanged.
std::vector<const SharedStore*> NoteStoreHandler::linked_stores(const std::string& method, const std::string& token) {
    apply_call_faults(state_, method);
    require_token(state_, token, TokenUse::linked_note_store);
    std::vector<const SharedStore*> stores;
    for (const SharedStore& s : state_.account.shared)
        if (s.link.shardId == shard_) stores.push_back(&s);
    return stores;
}

// A failed lookup (null), a store marked inaccessible and the two faults all give the same error,
// which repeats the key the client sent. The null test has to come first because the others read
// the store.
const SharedStore& NoteStoreHandler::accessible_linked(const SharedStore* store, const std::string& key) const {
    if (!store || store->inaccessible || state_.faults.inaccessible(store->link.guid) ||
        state_.faults.vanished(store->link.guid))
        throw_not_found("SharedNotebook.id", key);
    return *store;
}

void NoteStoreHandler::getSyncState(edam::SyncState& result, const std::string& token) {
    const NoteStoreData& store = account_store("getSyncState", token);
    result.__set_currentTime(now_ms());
    // With 0, no earlier sync of a client counts as too old, so it is not told to start over with
    // a full sync.
    result.__set_fullSyncBefore(0);
    result.__set_updateCount(store.update_count());
    result.__set_uploaded(0);
}

void NoteStoreHandler::getFilteredSyncChunk(edam::SyncChunk& result, const std::string& token, int32_t afterUSN,
                                            int32_t maxEntries, const edam::SyncChunkFilter& filter) {
    const NoteStoreData& store = account_store("getFilteredSyncChunk", token);
    check_max_entries(maxEntries);
    result = build_sync_chunk(store, afterUSN, maxEntries, ChunkContent::from_filter(filter),
                              state_.faults.invalid_utf8_titles());
    // A client that has caught up still gets the ordinary chunk. With an update count of 50, a
    // call with afterUSN 20 gets an empty chunk whose chunkHighUSN is 20 again, so a client that
    // loops until it reaches 50 makes no progress.
    if (state_.faults.stalled_sync_chunks() && afterUSN < result.updateCount) {
        // Claims more to come but names nothing after afterUSN.
        const std::int32_t update_count = result.updateCount;
        result = edam::SyncChunk();
        result.__set_currentTime(now_ms());
        result.__set_updateCount(update_count);
        result.__set_chunkHighUSN(afterUSN);
    }
}

void NoteStoreHandler::getLinkedNotebookSyncChunk(edam::SyncChunk& result, const std::string& token,
                                                  const edam::LinkedNotebook& linked, int32_t afterUSN,
                                                  int32_t maxEntries, bool) {
    // Called for its fault and token checks. The notebook itself is looked up by guid across all
    // shards below, so that a known notebook on another shard gets a shard error and an unknown
    // one a not-found error.
    const auto stores = linked_stores("getLinkedNotebookSyncChunk", token);
    check_max_entries(maxEntries);
    const SharedStore* known = state_.account.find_shared(linked.guid);
    if (known && known->link.shardId != shard_)
        throw_system_error(Code::SHARD_UNAVAILABLE, "linked notebook " + linked.guid + " is on shard " +
                                                        known->link.shardId + ", not " + shard_);
    const SharedStore& store = accessible_linked(known, linked.guid);
    if (state_.faults.take_vanished(store.link.guid)) throw_not_found("SharedNotebook.id", linked.guid);
    // A linked notebook's chunk carries everything except links to further notebooks.
    ChunkContent content = ChunkContent::everything();
    content.linked_notebooks = false;
    result = build_sync_chunk(store.data, afterUSN, maxEntries, content, state_.faults.invalid_utf8_titles());
}

void NoteStoreHandler::listLinkedNotebooks(std::vector<edam::LinkedNotebook>& result, const std::string& token) {
    // The fault hides a link from this list only; getLinkedNotebookSyncChunk still finds the
    // notebook, because it searches the shared stores.
    for (const edam::LinkedNotebook& link : account_store("listLinkedNotebooks", token).linked_notebooks)
        if (!state_.faults.unlisted(link.guid)) result.push_back(link);
}

void NoteStoreHandler::authenticateToSharedNotebook(edam::AuthenticationResult& result, const std::string& key,
                                                    const std::string& token) {
    const auto stores = linked_stores("authenticateToSharedNotebook", token);
    // Only this shard's shares are searched, so the key of a share on another shard is reported as
    // not found.
    const auto it =
        std::find_if(stores.begin(), stores.end(), [&](const SharedStore* s) { return names_share(*s, key); });
    const SharedStore& share = accessible_linked(it == stores.end() ? nullptr : *it, key);
    if (state_.faults.refused(share.link.guid)) throw_not_found("SharedNotebook.id", key);
    // One clock reading serves the whole answer, so the stated expiration and the one inside the
    // token agree. A lifetime of 60,000 ms puts both exactly one minute after currentTime.
    const std::int64_t now = now_ms();
    const std::int64_t expires = now + state_.token_lifetime_ms;
    result.__set_currentTime(now);
    result.__set_expiration(expires);
    result.__set_authenticationToken(state_.tokens.issue({shard_, state_.account.user.id, expires, false}, now));
    result.__set_noteStoreUrl(state_.service_url + "/edam/note/" + shard_);
}

void NoteStoreHandler::listTags(std::vector<edam::Tag>& result, const std::string& token) {
    result = account_store("listTags", token).tags;
}

void NoteStoreHandler::listTagsByNotebook(std::vector<edam::Tag>& result, const std::string& token,
                                          const edam::Guid& notebookGuid) {
    // The two kinds of store answer differently: the account's own store is narrowed to tags that
    // the notebook's notes use, while a linked store returns all its tags.
    if (is_account_shard()) {
        const NoteStoreData& store = account_store("listTagsByNotebook", token);
        if (!has_notebook(store, notebookGuid)) throw_not_found("Notebook.guid", notebookGuid);
        result = tags_of_notebook(store, notebookGuid);
        return;
    }
    const auto stores = linked_stores("listTagsByNotebook", token);
    const auto it = std::find_if(stores.begin(), stores.end(),
                                 [&](const SharedStore* s) { return has_notebook(s->data, notebookGuid); });
    if (it == stores.end()) throw_not_found("Notebook.guid", notebookGuid);
    result = accessible_linked(*it, notebookGuid).data.tags;
}

void NoteStoreHandler::findNoteCounts(edam::NoteCollectionCounts& result, const std::string& token,
                                      const edam::NoteFilter& filter, bool withTrash) {
    std::vector<const NoteStoreData*> stores;
    if (is_account_shard()) {
        stores.push_back(&account_store("findNoteCounts", token));
    } else {
        // Without a notebook filter every linked store on the shard is counted, and a single
        // inaccessible one fails the whole call.
        for (const SharedStore* s : linked_stores("findNoteCounts", token))
            if (!filter.__isset.notebookGuid || has_notebook(s->data, filter.notebookGuid))
                stores.push_back(&accessible_linked(s, filter.notebookGuid).data);
    }
    std::map<std::string, int32_t> counts;
    int32_t trash = 0;
    for (const NoteStoreData* store : stores) {
        for (const edam::Notebook& notebook : store->notebooks)
            if (!filter.__isset.notebookGuid || notebook.guid == filter.notebookGuid) counts[notebook.guid];
        for (const StoredNote& n : store->notes) {
            // The filter applies to the trash as well. If A has 3 active notes and 1 in the trash
            // and B has 2 active, no filter gives A 3, B 2 and trash 1; a filter on A gives A 3
            // and trash 1.
            if (filter.__isset.notebookGuid && n.note.notebookGuid != filter.notebookGuid) continue;
            if (n.note.active)
                ++counts[n.note.notebookGuid];
            else
                ++trash;
        }
    }
    // Notebooks without notes are left out, as on the service.
    std::erase_if(counts, [](const auto& entry) { return entry.second == 0; });
    // The map is sorted by guid, so the notebook that remains is the one with the smallest guid,
    // not the first in the store.
    if (state_.faults.single_notebook_counts() && counts.size() > 1)
        counts.erase(std::next(counts.begin()), counts.end());
    result.__set_notebookCounts(counts);
    // Left unset without withTrash, so a client can tell "not asked" from an empty trash.
    if (withTrash) result.__set_trashCount(trash);
}

void NoteStoreHandler::getNote(edam::Note& result, const std::string& token, const edam::Guid& guid, bool withContent,
                               bool withResourcesData, bool withResourcesRecognition, bool) {
    const StoredNote* found = nullptr;
    if (is_account_shard()) {
        found = account_store("getNote", token).find_note(guid);
    } else {
        // The first store that holds the note wins. accessible_linked is called for its exception:
        // a note in an inaccessible notebook is an error, not a silent miss.
        for (const SharedStore* s : linked_stores("getNote", token))
            if (const StoredNote* n = s->data.find_note(guid); n && !found) {
                accessible_linked(s, guid);
                found = n;
            }
    }
    if (!found) throw_not_found("Note.guid", guid);
    // Checked after the lookup, so a fault aimed at a guid that does not exist still ends in not
    // found.
    if (state_.faults.note_fault(guid) == Faults::NoteFault::system_error)
        throw_system_error(Code::INTERNAL_ERROR, "injected failure of getNote for " + guid);
    result = note_for_download(*found, withContent, withResourcesData, withResourcesRecognition,
                               state_.faults.invalid_utf8_titles());
}

}  // namespace larkbox::fake
