/*
 * Edits a generated account through the fake service and checks what a Thrift client then sees of
 * it. The fixture starts a service for each test, so edits made in one test do not reach the next.
 * The usual path is to record the update count, send edits as JSON, and read the sync chunk after
 * the recorded count, which then holds just what the edits touched. The answer to an edit gives
 * the guids and sequence numbers of its results, which tie the request to the chunk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "edam_stores.h"

namespace larkbox::test {
namespace {

namespace edam = evernote::edam;
using nlohmann::json;

// The setters are needed, not plain assignment: these fields are optional in Thrift, and only the
// setter marks them as present, so that they are sent. The tests below read notebooks, tags,
// linked notebooks and the expunged lists from the chunks, so dropping a flag here would empty
// what they compare.
edam::SyncChunkFilter full_filter() {
    edam::SyncChunkFilter filter;
    filter.__set_includeNotes(true);
    filter.__set_includeNoteResources(true);
    filter.__set_includeNoteAttributes(true);
    filter.__set_includeNotebooks(true);
    filter.__set_includeTags(true);
    filter.__set_includeExpunged(true);
    filter.__set_includeLinkedNotebooks(true);
    return filter;
}

// Service and clients are plain members, so GoogleTest, which builds a new fixture object for each
// test, gives every test an unedited account. The fixed seed asks for the same generation each
// time.
class AccountEditsTest : public ::testing::Test {
protected:
    AccountEditsTest() : service({"--generate-notes", "20", "--seed", "4"}), stores(service) {}

    // Asks the service anew on every call, so a value taken before an edit can be compared with
    // one taken after it.
    std::int32_t update_count() const {
        edam::SyncState state;
        stores.note_store()->getSyncState(state, service.token());
        return state.updateCount;
    }
    // Everything a client sees of the account after `after`, in one chunk.
    edam::SyncChunk changes_after(std::int32_t after) const {
        edam::SyncChunk chunk;
        // The limit of 1000 entries is far above the 20 generated notes and the few edits here. An
        // account that outgrew it would come back cut off, and the tests that take this chunk as
        // complete would miss changes.
        stores.note_store()->getFilteredSyncChunk(chunk, service.token(), after, 1000, full_filter());
        return chunk;
    }
    std::vector<edam::Note> all_notes() const { return changes_after(0).notes; }

    // A set drops order and duplicates, so comparisons through it say which notes are in a chunk,
    // not in what order or how often.
    static std::set<std::string> guids(const std::vector<edam::Note>& notes) {
        std::set<std::string> result;
        for (const edam::Note& n : notes) result.insert(n.guid);
        return result;
    }

    // The service must stay declared before the stores: members are built in this order, and the
    // stores' constructor takes the service. They are also destroyed in reverse, clients first.
    FakeService service;
    EdamStores stores;
};

TEST_F(AccountEditsTest, NoteChangesTakeTheNextSequenceNumbersAndShowInTheNextChunk) {
    const std::vector<edam::Note> notes = all_notes();
    const std::int32_t before = update_count();
    // Three different notes, so that the trace of each edit can be told apart in the one chunk
    // read afterwards.
    const std::string changed = notes[0].guid, trashed = notes[1].guid, expunged = notes[2].guid;
    const std::string other_notebook = changes_after(0).notebooks.at(1).guid;

    // All four edits go in one call and are numbered in array order. The add has a count of 2 and
    // yields two results, so four edits give five: with a count of 50 before, change is 51, trash
    // 52, expunge 53 and the added notes 54 and 55.
    const json answer = service.edit(json::array({
        {{"action", "change"},
         {"kind", "note"},
         {"guid", changed},
         {"set", {{"title", "Renamed"}, {"notebookGuid", other_notebook}, {"content", "<en-note>new</en-note>"}}}},
        {{"action", "trash"}, {"kind", "note"}, {"guid", trashed}},
        {{"action", "expunge"}, {"kind", "note"}, {"guid", expunged}},
        {{"action", "add"}, {"kind", "note"}, {"count", 2}, {"seed", 9}},
    }));
    ASSERT_EQ(answer["results"].size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(answer["results"][i]["usn"], before + 1 + i);
    EXPECT_EQ(answer["updateCount"], before + 5);
    EXPECT_EQ(update_count(), before + 5);

    const edam::SyncChunk chunk = changes_after(before);
    EXPECT_EQ(chunk.chunkHighUSN, before + 5);
    const std::string added = answer["results"][3]["guid"];
    // A trashed note is still listed as a note, while an expunged one leaves the list and shows up
    // only by guid in expungedNotes, checked next.
    EXPECT_EQ(guids(chunk.notes), (std::set<std::string>{changed, trashed, added, answer["results"][4]["guid"]}));
    EXPECT_EQ(chunk.expungedNotes, std::vector<std::string>{expunged});
    // Trashing clears the active flag and sets the deletion time, and moving a note shows in its
    // notebookGuid. Both can be read from the chunk without fetching the notes.
    for (const edam::Note& n : chunk.notes) {
        if (n.guid == trashed) {
            EXPECT_FALSE(n.active);
            EXPECT_TRUE(n.__isset.deleted);
        }
        if (n.guid == changed) {
            EXPECT_EQ(n.notebookGuid, other_notebook);
        }
    }

    // The first two flags ask for content and resource data; the content comparisons below need
    // the first. The added note is fetched too, to show that it can be downloaded and not just
    // listed.
    edam::Note note;
    stores.note_store()->getNote(note, service.token(), changed, true, true, false, false);
    EXPECT_EQ(note.title, "Renamed");
    EXPECT_EQ(note.content, "<en-note>new</en-note>");
    stores.note_store()->getNote(note, service.token(), added, true, true, false, false);
    EXPECT_NE(note.content.find("<en-note>"), std::string::npos);
    EXPECT_THROW(stores.note_store()->getNote(note, service.token(), expunged, true, true, false, false),
                 edam::EDAMNotFoundException);
}

// An expunge moves every later note in the service's lists and a change
// moves a note to the end of the history: afterwards, paging from the start
// in small chunks still names each note once, in sequence order, and
// getNote finds each one as itself.
TEST_F(AccountEditsTest, AfterEditsPagingAndGetNoteSeeEveryNoteWhereItIsNow) {
    const std::vector<edam::Note> notes = all_notes();
    service.edit(json::array({
        {{"action", "expunge"}, {"kind", "note"}, {"guid", notes[0].guid}},
        {{"action", "change"}, {"kind", "note"}, {"guid", notes[5].guid}, {"set", {{"title", "Moved on"}}}},
        {{"action", "add"}, {"kind", "note"}, {"count", 2}, {"seed", 3}},
    }));

    std::vector<std::string> paged;
    std::int32_t after = 0, last_usn = 0;
    // The loop normally ends at the first chunk without a high sequence number, meaning nothing is
    // left. The bound of 100 rounds only keeps a service that never says so from hanging the test.
    for (int round = 0; round < 100; ++round) {
        edam::SyncChunk chunk;
        stores.note_store()->getFilteredSyncChunk(chunk, service.token(), after, 3, full_filter());
        if (!chunk.__isset.chunkHighUSN) break;
        for (const edam::Note& n : chunk.notes) {
            // last_usn lives outside the paging loop, so the order is checked across page borders
            // as well as within a page. Being strictly greater also rules out a note repeated at
            // the start of the next page.
            EXPECT_GT(n.updateSequenceNum, last_usn) << n.guid;
            last_usn = n.updateSequenceNum;
            paged.push_back(n.guid);
        }
        after = chunk.chunkHighUSN;
    }
    EXPECT_EQ(after, update_count());
    // One note expunged and two added: 20 notes become 21, and the change adds none. The next
    // check compares with the distinct guids, so a repeated note cannot make up for a skipped one.
    EXPECT_EQ(paged.size(), notes.size() + 1);
    EXPECT_EQ(std::set<std::string>(paged.begin(), paged.end()).size(), paged.size());
    // The changed note took its new number before the two added ones, so it stands third from the
    // end.
    EXPECT_EQ(paged.end()[-3], notes[5].guid);

    for (const std::string& guid : paged) {
        edam::Note note;
        stores.note_store()->getNote(note, service.token(), guid, false, false, false, false);
        EXPECT_EQ(note.guid, guid);
    }
}

TEST_F(AccountEditsTest, NotebooksTagsAndStacksChangeAsOnTheService) {
    const edam::SyncChunk start = changes_after(0);
    const std::int32_t before = update_count();
    // A reference into start, which is kept unchanged for the whole test, so it stays valid after
    // the edits.
    const edam::Notebook& emptied = start.notebooks.back();
    std::set<std::string> notes_in_emptied;
    for (const edam::Note& n : start.notes)
        if (n.notebookGuid == emptied.guid) notes_in_emptied.insert(n.guid);
    const std::string tag = start.tags.at(0).guid;
    // Notes that carry the tag but sit in the emptied notebook are left out: they vanish with the
    // notebook and are reported as expunged, not as changed.
    std::set<std::string> tagged;
    for (const edam::Note& n : start.notes)
        if (std::count(n.tagGuids.begin(), n.tagGuids.end(), tag) && !notes_in_emptied.count(n.guid))
            tagged.insert(n.guid);
    // Without any note in that notebook, the later check of expungedNotes would compare two empty
    // sets and show nothing.
    ASSERT_FALSE(notes_in_emptied.empty());

    // A null stack removes the notebook's stack, which the chunk shows as an unset field, not an
    // empty name. Expunging the notebook takes its notes along, while expunging the tag leaves its
    // notes in place without it.
    const json answer = service.edit(json::array({
        {{"action", "add"}, {"kind", "notebook"}, {"notebook", {{"name", "Fresh"}, {"stack", "New stack"}}}},
        {{"action", "change"},
         {"kind", "notebook"},
         {"guid", start.notebooks.at(1).guid},
         {"set", {{"stack", nullptr}}}},
        {{"action", "expunge"}, {"kind", "notebook"}, {"guid", emptied.guid}},
        {{"action", "expunge"}, {"kind", "tag"}, {"guid", tag}},
    }));
    const edam::SyncChunk chunk = changes_after(before);
    EXPECT_EQ(chunk.updateCount, answer["updateCount"]);
    ASSERT_EQ(chunk.notebooks.size(), 2u);  // in sequence order: added, then changed
    EXPECT_EQ(chunk.notebooks[0].guid, answer["results"][0]["guid"]);
    EXPECT_EQ(chunk.notebooks[0].name, "Fresh");
    EXPECT_EQ(chunk.notebooks[0].stack, "New stack");
    EXPECT_EQ(chunk.notebooks[1].guid, start.notebooks.at(1).guid);
    EXPECT_FALSE(chunk.notebooks[1].__isset.stack);
    EXPECT_EQ(chunk.expungedNotebooks, std::vector<std::string>{emptied.guid});
    EXPECT_EQ(std::set<std::string>(chunk.expungedNotes.begin(), chunk.expungedNotes.end()), notes_in_emptied);
    EXPECT_EQ(chunk.expungedTags, std::vector<std::string>{tag});
    EXPECT_EQ(guids(chunk.notes), tagged) << "notes lose the expunged tag, which changes them";
    for (const edam::Note& n : chunk.notes) EXPECT_EQ(std::count(n.tagGuids.begin(), n.tagGuids.end(), tag), 0);
}

TEST_F(AccountEditsTest, LinkedNotebooksComeGoAndChangeInTheirOwnStores) {
    const std::int32_t before = update_count();
    const json added =
        service.edit({{"action", "add"}, {"kind", "linked_notebook"}, {"count", 3}, {"seed", 5}, {"shard", "s4"}});
    const std::string guid = added["results"][0]["guid"];
    // The account counts the new link as one change, whatever the number of notes inside the
    // shared notebook.
    EXPECT_EQ(added["updateCount"], before + 1);

    std::vector<edam::LinkedNotebook> linked;
    stores.note_store()->listLinkedNotebooks(linked, service.token());
    // Looked up by guid, because the account may already have linked notebooks besides the added
    // one.
    const auto link = std::find_if(linked.begin(), linked.end(), [&](const auto& l) { return l.guid == guid; });
    ASSERT_NE(link, linked.end());
    EXPECT_EQ(link->noteStoreUrl, service.url() + "/edam/note/s4");
    edam::SyncChunk shared;
    stores.note_store("s4")->getLinkedNotebookSyncChunk(shared, service.token(), *link, 0, 100, false);
    ASSERT_EQ(shared.notes.size(), 3u);

    // A change inside the shared notebook moves its own count, not the account's.
    service.edit({{"action", "change"},
                  {"kind", "note"},
                  {"linked_notebook", guid},
                  {"guid", shared.notes[0].guid},
                  {"set", {{"title", "Changed by a friend"}}}});
    edam::SyncChunk after_change;
    // Starting from the shared notebook's former count leaves just the one changed note to be
    // returned, out of three.
    stores.note_store("s4")->getLinkedNotebookSyncChunk(after_change, service.token(), *link, shared.updateCount, 100,
                                                        false);
    EXPECT_EQ(after_change.updateCount, shared.updateCount + 1);
    ASSERT_EQ(after_change.notes.size(), 1u);
    EXPECT_EQ(after_change.notes[0].title, "Changed by a friend");
    EXPECT_EQ(update_count(), before + 1);

    service.edit({{"action", "change"}, {"kind", "linked_notebook"}, {"guid", guid}, {"set", {{"stack", "Friends"}}}});
    service.edit({{"action", "expunge"}, {"kind", "linked_notebook"}, {"guid", guid}});
    // The link was added at before + 1, changed at before + 2 and expunged at before + 3. Reading
    // after before + 1 covers the last two, and the expunge is what remains to be reported.
    const edam::SyncChunk chunk = changes_after(before + 1);
    EXPECT_EQ(chunk.expungedLinkedNotebooks, std::vector<std::string>{guid});
    EXPECT_EQ(chunk.chunkHighUSN, before + 3);
    edam::SyncChunk gone;
    // The link copied from the earlier listing is used again on purpose: knowing the old details
    // no longer opens the notebook.
    EXPECT_THROW(stores.note_store("s4")->getLinkedNotebookSyncChunk(gone, service.token(), *link, 0, 100, false),
                 edam::EDAMNotFoundException);
}

TEST_F(AccountEditsTest, RefusedEditsChangeNothing) {
    const std::string first = all_notes().at(0).guid;
    const std::int32_t before = update_count();
    for (const json& edits : {
             // The first case pairs a valid change with a trash of an unknown note: the whole
             // array must be refused, not just its second half. The others have an unknown field,
             // an unknown action and a task without a note.
             json::array({{{"action", "change"}, {"kind", "note"}, {"guid", first}, {"set", {{"title", "X"}}}},
                          {{"action", "trash"}, {"kind", "note"}, {"guid", "no-such-note"}}}),
             json{{"action", "change"}, {"kind", "note"}, {"guid", first}, {"set", {{"colour", "red"}}}},
             json{{"action", "paint"}, {"kind", "note"}, {"guid", first}},
             json{{"action", "add"}, {"kind", "task"}, {"task", {{"label", "no note"}}}},
         }) {
        SCOPED_TRACE(edits.dump());
        EXPECT_THROW(service.edit(edits), std::runtime_error);
        EXPECT_EQ(update_count(), before);
    }
    // The unchanged count alone would not show a title altered without a new number, so the note
    // itself is read as well.
    edam::Note note;
    stores.note_store()->getNote(note, service.token(), first, false, false, false, false);
    EXPECT_NE(note.title, "X");
}

}  // namespace
}  // namespace larkbox::test
