#pragma once

#include <vector>

#include "NoteStore.h"
#include "fake-service/service_state.h"

namespace larkbox::fake {

// The note store of one shard: the account's own store on the account's
// shard, the stores of linked notebooks on theirs. Calls it does not
// implement are refused before they reach it (thrift_endpoint).
class NoteStoreHandler : public evernote::edam::NoteStoreNull {
public:
    NoteStoreHandler(ServiceState& state, std::string shard) : state_(state), shard_(std::move(shard)) {}

    void getSyncState(edam::SyncState& result, const std::string& authenticationToken) override;
    void getFilteredSyncChunk(edam::SyncChunk& result, const std::string& authenticationToken, int32_t afterUSN,
                              int32_t maxEntries, const edam::SyncChunkFilter& filter) override;
    void getLinkedNotebookSyncChunk(edam::SyncChunk& result, const std::string& authenticationToken,
                                    const edam::LinkedNotebook& linkedNotebook, int32_t afterUSN, int32_t maxEntries,
                                    bool fullSyncOnly) override;
    void listLinkedNotebooks(std::vector<edam::LinkedNotebook>& result,
                             const std::string& authenticationToken) override;
    void authenticateToSharedNotebook(edam::AuthenticationResult& result, const std::string& shareKeyOrGlobalId,
                                      const std::string& authenticationToken) override;
    void listTags(std::vector<edam::Tag>& result, const std::string& authenticationToken) override;
    void listTagsByNotebook(std::vector<edam::Tag>& result, const std::string& authenticationToken,
                            const edam::Guid& notebookGuid) override;
    // Active notes per notebook (only `filter.notebookGuid` when set) and,
    // with `withTrash`, the notes in the trash; the fault
    // "single_notebook_counts" leaves every notebook but the first out.
    void findNoteCounts(edam::NoteCollectionCounts& result, const std::string& authenticationToken,
                        const edam::NoteFilter& filter, bool withTrash) override;
    void getNote(edam::Note& result, const std::string& authenticationToken, const edam::Guid& guid, bool withContent,
                 bool withResourcesData, bool withResourcesRecognition, bool withResourcesAlternateData) override;

private:
    bool is_account_shard() const { return shard_ == state_.account.user.shardId; }
    // The account's own store, after checking the call's token for it.
    const NoteStoreData& account_store(const std::string& method, const std::string& token);
    // The linked notebooks' stores on this shard that the caller may read.
    std::vector<const SharedStore*> linked_stores(const std::string& method, const std::string& token);
    const SharedStore& accessible_linked(const SharedStore* store, const std::string& key) const;

    ServiceState& state_;
    std::string shard_;
};

}  // namespace larkbox::fake
