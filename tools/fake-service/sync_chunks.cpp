/*
 * Turns the stored account into the sync chunks and notes a client downloads. build_sync_chunk
 * walks the objects in sequence-number order, asks the filter about each, copies the wanted ones
 * and sets the presence flags of the lists last. Notes leave through one of two functions that
 * strip a copy, so the store stays as it was. Thrift writes an optional field only when its
 * __isset flag is set, so the flags decide what reaches the client.
 */
#include "fake-service/sync_chunks.h"

#include <algorithm>

#include "fake-service/tokens.h"

namespace larkbox::fake {

namespace {

void mark_title(edam::Note& note, bool invalid_utf8_titles) {
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the prefix spoils any title, even
    // an empty one.
    if (invalid_utf8_titles) note.__set_title("\xff\xfe" + note.title);
}

// push_back leaves the __isset flags alone, so mark_lists has to run after the last object is
// added.
void add_expunged(const Expunged& e, edam::SyncChunk& c) {
    switch (e.kind) {
        case ExpungedKind::note: c.expungedNotes.push_back(e.guid); break;
        case ExpungedKind::notebook: c.expungedNotebooks.push_back(e.guid); break;
        case ExpungedKind::tag: c.expungedTags.push_back(e.guid); break;
        case ExpungedKind::linked_notebook: c.expungedLinkedNotebooks.push_back(e.guid); break;
    }
}

// Whether the filter puts the object into the chunk; those it leaves out
// still move chunkHighUSN forward.
bool wanted(const StoredObject& object, const ChunkContent& content, std::int32_t after_usn) {
    using Kind = StoredObject::Kind;
    switch (object.kind) {
        case Kind::notebook: return content.notebooks;
        case Kind::tag: return content.tags;
        case Kind::note: return content.notes;
        case Kind::linked_notebook: return content.linked_notebooks;
        // A client starting from 0 holds nothing that could need removing.
        case Kind::expunged: return content.expunged && after_usn > 0;
    }
    return false;
}

void add_object(const NoteStoreData& store, const StoredObject& object, const ChunkContent& content, bool bad_titles,
                edam::SyncChunk& c) {
    using Kind = StoredObject::Kind;
    switch (object.kind) {
        case Kind::notebook: c.notebooks.push_back(store.notebooks.at(object.position)); break;
        case Kind::tag: c.tags.push_back(store.tags.at(object.position)); break;
        case Kind::note: c.notes.push_back(note_for_chunk(store.notes.at(object.position), content, bad_titles)); break;
        case Kind::linked_notebook: c.linkedNotebooks.push_back(store.linked_notebooks.at(object.position)); break;
        case Kind::expunged: add_expunged(store.expunged.at(object.position), c); break;
    }
}

// A chunk's lists are optional fields, present when they hold anything.
void mark_lists(edam::SyncChunk& c) {
    c.__isset.notebooks = !c.notebooks.empty();
    c.__isset.tags = !c.tags.empty();
    c.__isset.notes = !c.notes.empty();
    c.__isset.linkedNotebooks = !c.linkedNotebooks.empty();
    c.__isset.expungedNotes = !c.expungedNotes.empty();
    c.__isset.expungedNotebooks = !c.expungedNotebooks.empty();
    c.__isset.expungedTags = !c.expungedTags.empty();
    c.__isset.expungedLinkedNotebooks = !c.expungedLinkedNotebooks.empty();
}

// The size and hash of a resource's recognition stay; its body comes with getNote alone.
void clear_recognition_bodies(edam::Note& note) {
    for (edam::Resource& resource : note.resources) {
        resource.recognition.body.clear();
        resource.recognition.__isset.body = false;
    }
}

}  // namespace

ChunkContent ChunkContent::from_filter(const edam::SyncChunkFilter& f) {
    // The values are matched to the members by position and all are bool, so reordering the
    // struct's members would still compile and silently mix up the kinds.
    return {f.includeNotes, f.includeNoteResources,   f.includeNoteAttributes, f.includeNotebooks,
            f.includeTags,  f.includeLinkedNotebooks, f.includeExpunged};
}

ChunkContent ChunkContent::everything() { return {true, true, true, true, true, true, true}; }

edam::Note note_for_chunk(const StoredNote& stored, const ChunkContent& content, bool invalid_utf8_titles) {
    edam::Note note = stored.note;
    clear_recognition_bodies(note);
    note.__isset.content = false;
    note.content.clear();
    if (!content.note_resources) {
        note.__isset.resources = false;
        note.resources.clear();
    }
    // Clearing the flag is enough to keep the attributes off the wire; the copied values stay in
    // the struct unsent.
    if (!content.note_attributes) note.__isset.attributes = false;
    mark_title(note, invalid_utf8_titles);
    return note;
}

edam::Note note_for_download(const StoredNote& stored, bool with_content, bool with_resource_data,
                             bool with_recognition, bool invalid_utf8_titles) {
    edam::Note note = stored.note;
    if (!with_recognition) clear_recognition_bodies(note);
    if (!with_content) {
        note.__isset.content = false;
        note.content.clear();
    }
    if (with_resource_data)
        for (std::size_t i = 0; i < note.resources.size(); ++i) {
            // bodies runs parallel to the note's resources, so index i must exist in both; a
            // withheld body leaves the resource as it was stored.
            if (stored.bodies[i].withheld) continue;
            note.resources[i].data.body = stored.bodies[i].materialize();
            note.resources[i].data.__isset.body = true;
        }
    mark_title(note, invalid_utf8_titles);
    return note;
}

edam::SyncChunk build_sync_chunk(const NoteStoreData& store, std::int32_t after_usn, std::int32_t max_entries,
                                 const ChunkContent& content, bool invalid_utf8_titles) {
    edam::SyncChunk chunk;
    chunk.__set_currentTime(now_ms());
    chunk.__set_updateCount(store.update_count());
    const std::vector<StoredObject>& objects = store.in_usn_order();
    // Finds the first object numbered above after_usn, which depends on the list being sorted by
    // usn.
    auto next = std::upper_bound(objects.begin(), objects.end(), after_usn,
                                 [](std::int32_t usn, const StoredObject& object) { return usn < object.usn; });
    for (std::int32_t taken = 0; next != objects.end(); ++next) {
        const bool keep = wanted(*next, content, after_usn);
        // Only a wanted object ends a full chunk. With numbers 5 (tag), 8 (note), 9 (tag) and 12
        // (note), a notes-only filter and max_entries 1, the chunk holds note 8 and chunkHighUSN
        // reaches 9; asking again after 9 gives note 12, so no wanted object is lost between
        // chunks.
        if (keep && taken == max_entries) break;
        chunk.__set_chunkHighUSN(next->usn);
        if (!keep) continue;
        add_object(store, *next, content, invalid_utf8_titles, chunk);
        ++taken;
    }
    mark_lists(chunk);
    return chunk;
}

}  // namespace larkbox::fake
