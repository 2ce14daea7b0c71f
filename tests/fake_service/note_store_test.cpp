/*
 * Checks the note store of a fake service that is loaded with a fixed JSON account: paging through
 * sync chunks, downloading notes with their resources, listing tags and reading a linked notebook
 * on its own shard. The expected counts, titles and ids belong to that account, so a change to it
 * needs matching changes here. One service is shared by the suite, and SetUp clears the faults
 * some tests set on it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "edam_stores.h"
#include "fake-service/digest.h"

namespace larkbox::test {
namespace {

namespace edam = evernote::edam;

class NoteStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service = std::make_unique<FakeService>(std::vector<std::string>{"--account", fixture_account_path()});
        stores = std::make_unique<EdamStores>(*service);
    }
    static void TearDownTestSuite() {
        stores.reset();
        service.reset();
    }
    void SetUp() override { service->set_faults("{}"); }

    // The __set_ methods also mark the optional fields as present. A plain assignment would leave
    // that mark off, and Thrift wouldn't send the field.
    static edam::SyncChunkFilter full_filter() {
        edam::SyncChunkFilter filter;
        filter.__set_includeNotes(true);
        filter.__set_includeNoteResources(true);
        filter.__set_includeNoteAttributes(true);
        filter.__set_includeNotebooks(true);
        filter.__set_includeExpunged(true);
        filter.__set_includeLinkedNotebooks(true);
        return filter;
    }

    // A function that returns a value can't use ASSERT, so a wrong count is only recorded here,
    // and at(0) throws on an empty list instead of reading past its end.
    static edam::LinkedNotebook recipes() {
        std::vector<edam::LinkedNotebook> linked;
        stores->note_store()->listLinkedNotebooks(linked, service->token());
        EXPECT_EQ(linked.size(), 1u);
        return linked.at(0);
    }

    static inline std::unique_ptr<FakeService> service;
    static inline std::unique_ptr<EdamStores> stores;
};

TEST_F(NoteStoreTest, SyncChunksPageThroughTheAccountInSequenceOrder) {
    edam::SyncState state;
    stores->note_store()->getSyncState(state, service->token());
    // The cases below are written for ten changes and their loop ends at this number, so another
    // count stops the test here.
    ASSERT_EQ(state.updateCount, 10);

    struct Case {
        int after;
        int max_entries;
        std::vector<int> high_marks;  // chunkHighUSN of each chunk until updateCount
        std::size_t notes;
        std::size_t expunged_notes;
    };
    // Tags (usn 3, 4) are filtered out but still move the high mark; the
    // expunged note (usn 10) shows only in chunks after the first one.
    const Case cases[] = {
        {0, 100, {10}, 4, 0},
        {0, 3, {5, 8, 10}, 4, 1},
        {6, 1, {7, 8, 9, 10}, 2, 1},
    };
    // Take the second case, at most 3 entries from 0: the tags at 3 and 4 use up no entry, so the
    // first chunk holds 1, 2 and 5 and ends at 5. The next holds 6 to 8, and the last ends at 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "after " << c.after << ", max " << c.max_entries);
        std::vector<int> marks;
        std::size_t notes = 0, expunged = 0;
        // The limit of 20 chunks ends the loop if the high mark never reaches updateCount; the
        // comparison of the marks then fails.
        for (int after = c.after; after != state.updateCount && marks.size() < 20;) {
            // A new chunk each time, because Thrift leaves fields that a reply omits as they were,
            // and old notes would be counted again.
            edam::SyncChunk chunk;
            stores->note_store()->getFilteredSyncChunk(chunk, service->token(), after, c.max_entries, full_filter());
            EXPECT_EQ(chunk.updateCount, state.updateCount);
            // The mark is optional and becomes the next starting point, so going on without it
            // would send the loop back to 0.
            ASSERT_TRUE(chunk.__isset.chunkHighUSN);
            marks.push_back(chunk.chunkHighUSN);
            notes += chunk.notes.size();
            expunged += chunk.expungedNotes.size();
            for (const edam::Note& n : chunk.notes) EXPECT_FALSE(n.__isset.content) << "chunks carry no content";
            after = chunk.chunkHighUSN;
        }
        EXPECT_EQ(marks, c.high_marks);
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(expunged, c.expunged_notes);
    }

    // Asking after 10, the newest change, gives a reply with no high mark at all, so a client has
    // to check that it is set before using it.
    edam::SyncChunk nothing_new;
    stores->note_store()->getFilteredSyncChunk(nothing_new, service->token(), 10, 5, full_filter());
    EXPECT_FALSE(nothing_new.__isset.chunkHighUSN);
    EXPECT_TRUE(nothing_new.notes.empty());
}

TEST_F(NoteStoreTest, GetNoteServesContentAndResourceBodiesWithTheirHashes) {
    edam::Note note;
    stores->note_store()->getNote(note, service->token(), "note-attached", true, true, true, true);
    EXPECT_EQ(note.title, "With attachments");
    EXPECT_NE(note.content, "");
    ASSERT_EQ(note.resources.size(), 2u);
    EXPECT_EQ(note.resources[0].data.body, "Hello, world!");
    // bodyHash holds the raw digest bytes, not hex text. The cast is there because Thrift integers
    // are signed and size() isn't.
    for (const edam::Resource& r : note.resources) {
        EXPECT_EQ(r.data.bodyHash, fake::md5(r.data.body)) << r.guid;
        EXPECT_EQ(static_cast<std::size_t>(r.data.size), r.data.body.size()) << r.guid;
    }
    EXPECT_EQ(note.resources[1].data.body.size(), 40000u);

    edam::Note bare;
    // With the flags off, the note still lists its resources, but content and bodies are left
    // unset rather than sent as empty strings.
    stores->note_store()->getNote(bare, service->token(), "note-attached", false, false, false, false);
    EXPECT_FALSE(bare.__isset.content);
    EXPECT_FALSE(bare.resources[1].data.__isset.body);

    EXPECT_THROW(stores->note_store()->getNote(note, service->token(), "no-such-note", true, true, true, true),
                 edam::EDAMNotFoundException);

    service->set_faults(R"({"invalid_utf8_titles": true})");
    stores->note_store()->getNote(note, service->token(), "note-plain", true, false, false, false);
    // The bytes ff and fe never occur in valid UTF-8, so this shows that the title arrives byte
    // for byte, with no check or repair on the way.
    EXPECT_EQ(note.title, "\xff\xfePlain note");
}

TEST_F(NoteStoreTest, TagsOfTheAccountAndOfOneNotebook) {
    std::vector<edam::Tag> tags;
    stores->note_store()->listTags(tags, service->token());
    EXPECT_EQ(tags.size(), 2u);
    // Reusing the vector is fine here: Thrift clears a list result before filling it, so the count
    // is one and not two plus one.
    stores->note_store()->listTagsByNotebook(tags, service->token(), "nb-work");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "later");
}

TEST_F(NoteStoreTest, LinkedNotebookIsServedFromItsOwnShard) {
    const edam::LinkedNotebook link = recipes();
    EXPECT_EQ(link.shardId, "s2");
    EXPECT_EQ(link.noteStoreUrl, service->url() + "/edam/note/s2");

    edam::SyncChunk chunk;
    stores->note_store("s2")->getLinkedNotebookSyncChunk(chunk, service->token(), link, 0, 10, false);
    // The linked notebook counts its own changes, so this is 4 and not the 10 of the user's
    // account.
    EXPECT_EQ(chunk.updateCount, 4);
    EXPECT_EQ(chunk.chunkHighUSN, 4);
    EXPECT_EQ(chunk.notes.size(), 2u);
    EXPECT_EQ(chunk.notebooks.size(), 1u);
    // The link alone doesn't route the call. The shard in the URL path decides, so s1 refuses the
    // notebook that s2 serves.
    EXPECT_THROW(stores->note_store("s1")->getLinkedNotebookSyncChunk(chunk, service->token(), link, 0, 10, false),
                 edam::EDAMSystemException);

    edam::AuthenticationResult shared;
    // The account's token is traded for one that belongs to the shared notebook, and the note and
    // tag calls below use that one.
    stores->note_store("s2")->authenticateToSharedNotebook(shared, "nb-recipes", service->token());
    edam::Note soup;
    stores->note_store("s2")->getNote(soup, shared.authenticationToken, "note-soup", true, true, true, true);
    EXPECT_EQ(soup.title, "Soup");
    std::vector<edam::Tag> tags;
    stores->note_store("s2")->listTagsByNotebook(tags, shared.authenticationToken, "nb-recipes");
    EXPECT_EQ(tags.size(), 1u);

    // Set last, because from here on both ways into the notebook, its sync chunks and its
    // authentication, must report it as not found.
    service->set_faults(R"({"inaccessible_linked_notebook": "ln-recipes"})");
    EXPECT_THROW(stores->note_store("s2")->getLinkedNotebookSyncChunk(chunk, service->token(), link, 0, 10, false),
                 edam::EDAMNotFoundException);
    EXPECT_THROW(stores->note_store("s2")->authenticateToSharedNotebook(shared, "nb-recipes", service->token()),
                 edam::EDAMNotFoundException);
}

}  // namespace
}  // namespace larkbox::test
