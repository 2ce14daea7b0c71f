#include <gtest/gtest.h>

#include "edam_stores.h"
#include "fake-service/digest.h"

namespace larkbox::test {
namespace {

namespace edam = evernote::edam;

// A generated account must hold together the way the real service's does:
// every note reachable by sync, every attachment's hash that of its bytes and
// named in the note's content, linked notebooks readable on their shards.
TEST(GeneratedAccountTest, SyncsAndDownloadsConsistently) {
    const FakeService service({"--generate-notes", "30", "--seed", "11"});
    const EdamStores stores(service);
    edam::SyncChunkFilter filter;
    filter.__set_includeNotes(true);
    filter.__set_includeNoteResources(true);
    filter.__set_includeNotebooks(true);
    filter.__set_includeLinkedNotebooks(true);

    std::vector<edam::Note> notes;
    std::vector<edam::LinkedNotebook> linked;
    for (int after = 0, rounds = 0; rounds < 50; ++rounds) {
        edam::SyncChunk chunk;  // fresh: a reused one keeps lists the reply leaves out
        stores.note_store()->getFilteredSyncChunk(chunk, service.token(), after, 7, filter);
        notes.insert(notes.end(), chunk.notes.begin(), chunk.notes.end());
        linked.insert(linked.end(), chunk.linkedNotebooks.begin(), chunk.linkedNotebooks.end());
        after = chunk.chunkHighUSN;
        if (after == chunk.updateCount) break;
    }
    ASSERT_EQ(notes.size(), 30u);

    std::size_t resources = 0;
    for (const edam::Note& summary : notes) {
        if (summary.resources.empty()) continue;
        edam::Note note;
        stores.note_store()->getNote(note, service.token(), summary.guid, true, true, false, false);
        for (const edam::Resource& r : note.resources) {
            ++resources;
            EXPECT_EQ(r.data.bodyHash, fake::md5(r.data.body)) << r.guid;
            EXPECT_EQ(r.data.bodyHash, summary.resources.at(&r - note.resources.data()).data.bodyHash);
            EXPECT_NE(note.content.find(fake::to_hex(r.data.bodyHash)), std::string::npos) << r.guid;
        }
    }
    EXPECT_GT(resources, 0u);

    ASSERT_EQ(linked.size(), 2u);
    for (const edam::LinkedNotebook& link : linked) {
        SCOPED_TRACE(link.shareName);
        edam::SyncChunk chunk;
        EXPECT_NE(link.shardId, "s1");
        stores.note_store(link.shardId)->getLinkedNotebookSyncChunk(chunk, service.token(), link, 0, 100, false);
        ASSERT_FALSE(chunk.notes.empty());
        // A public notebook (uri, no global id) is read with the account's own token.
        std::string token = service.token();
        if (link.__isset.sharedNotebookGlobalId) {
            edam::AuthenticationResult shared;
            stores.note_store(link.shardId)->authenticateToSharedNotebook(shared, chunk.notebooks.at(0).guid, token);
            token = shared.authenticationToken;
        }
        edam::Note note;
        stores.note_store(link.shardId)->getNote(note, token, chunk.notes[0].guid, true, true, false, false);
        EXPECT_EQ(note.guid, chunk.notes[0].guid);
    }
}

}  // namespace
}  // namespace larkbox::test
