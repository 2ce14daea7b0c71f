/*
 * Builds sync chunks and prepares notes for sending. Each object and each expunged entry in the
 * store first becomes a Change; these are sorted by sequence number and then walked until the
 * chunk is full. Changes the filter rejects stay in the list, because the walk needs their numbers
 * to advance chunkHighUSN. Notes are copied before they are trimmed or altered, so the store stays
 * as it is.
 */
#include "fake-service/sync_chunks.h"

#include <algorithm>
#include <functional>

#include "fake-service/tokens.h"

namespace larkbox::fake {

namespace {

// One changed object: its sequence number, whether the filter keeps it, and
// how to put it into the chunk.
struct Change {
    std::int32_t usn;
    bool wanted;
    // Refers to the object in the store instead of holding a copy, so a Change must not outlive
    // the store or survive a modification of its lists.
    std::function<void(edam::SyncChunk&)> add;
};

void mark_title(edam::Note& note, bool invalid_utf8_titles) {
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so the title is sure to fail a strict
    // decoder.
    if (invalid_utf8_titles) note.__set_title("\xff\xfe" + note.title);
}

// Thrift writes an optional list only when its __isset flag is true. Filling the list alone would
// lose it on the wire, so both happen here together.
template <typename T>
void append(std::vector<T>& list, T item, std::function<void()> mark_set) {
    list.push_back(std::move(item));
    mark_set();
}

// Adds every object, wanted or not, and leaves the filter's verdict in `wanted`.
void collect_objects(const NoteStoreData& store, const ChunkContent& content, bool bad_titles,
                     std::vector<Change>& changes) {
    for (const auto& nb : store.notebooks)
        changes.push_back({nb.updateSequenceNum, content.notebooks, [&nb](edam::SyncChunk& c) {
                               append(c.notebooks, nb, [&c] { c.__isset.notebooks = true; });
                           }});
    for (const auto& tag : store.tags)
        changes.push_back({tag.updateSequenceNum, content.tags, [&tag](edam::SyncChunk& c) {
                               append(c.tags, tag, [&c] { c.__isset.tags = true; });
                           }});
    for (const auto& note : store.notes)
        changes.push_back({note.note.updateSequenceNum, content.notes, [&note, content, bad_titles](edam::SyncChunk& c) {
                               // Runs only if the change makes it into the chunk, so notes beyond
                               // the limit are never copied. `bad_titles` is captured by value
                               // because this function has returned by then.
                               append(c.notes, note_for_chunk(note, content, bad_titles),
                                      [&c] { c.__isset.notes = true; });
                           }});
    for (const auto& ln : store.linked_notebooks)
        changes.push_back({ln.updateSequenceNum, content.linked_notebooks, [&ln](edam::SyncChunk& c) {
                               append(c.linkedNotebooks, ln, [&c] { c.__isset.linkedNotebooks = true; });
                           }});
}

void add_expunged(const Expunged& e, edam::SyncChunk& c) {
    switch (e.kind) {
        case ExpungedKind::note: append(c.expungedNotes, e.guid, [&c] { c.__isset.expungedNotes = true; }); break;
        case ExpungedKind::notebook:
            append(c.expungedNotebooks, e.guid, [&c] { c.__isset.expungedNotebooks = true; });
            break;
        case ExpungedKind::tag: append(c.expungedTags, e.guid, [&c] { c.__isset.expungedTags = true; }); break;
        case ExpungedKind::linked_notebook:
            append(c.expungedLinkedNotebooks, e.guid, [&c] { c.__isset.expungedLinkedNotebooks = true; });
            break;
    }
}

void collect_expunged(const NoteStoreData& store, const ChunkContent& content, std::int32_t after_usn,
                      std::vector<Change>& changes) {
    // On a full sync the expunged entries are marked unwanted instead of being dropped, so their
    // numbers still count towards chunkHighUSN.
    const bool wanted = content.expunged && after_usn > 0;
    for (const auto& e : store.expunged)
        changes.push_back({e.usn, wanted, [&e](edam::SyncChunk& c) { add_expunged(e, c); }});
}

}  // namespace

ChunkContent ChunkContent::from_filter(const edam::SyncChunkFilter& f) {
    // The values are matched to the fields by position. All are bool, so a changed order on either
    // side would compile and silently mix up the kinds.
    return {f.includeNotes, f.includeNoteResources, f.includeNoteAttributes, f.includeNotebooks,
            f.includeTags,  f.includeLinkedNotebooks, f.includeExpunged};
}

ChunkContent ChunkContent::everything() { return {true, true, true, true, true, true, true}; }

// The note's content is removed whatever the filter says; resources and attributes go only when
// the filter leaves them out.
edam::Note note_for_chunk(const StoredNote& stored, const ChunkContent& content, bool invalid_utf8_titles) {
    edam::Note note = stored.note;
    note.__isset.content = false;
    note.content.clear();
    if (!content.note_resources) {
        note.__isset.resources = false;
        note.resources.clear();
    }
    if (!content.note_attributes) note.__isset.attributes = false;
    mark_title(note, invalid_utf8_titles);
    return note;
}

edam::Note note_for_download(const StoredNote& stored, bool with_content, bool with_resource_data,
                             bool invalid_utf8_titles) {
    edam::Note note = stored.note;
    if (!with_content) {
        note.__isset.content = false;
        note.content.clear();
    }
    if (with_resource_data)
        for (std::size_t i = 0; i < note.resources.size(); ++i) {
            // `bodies` runs parallel to `resources`, so index i must mean the same resource in
            // both. A withheld body is skipped, leaving that resource as it is stored.
            if (stored.bodies[i].withheld) continue;
            note.resources[i].data.body = stored.bodies[i].materialize();
            note.resources[i].data.__isset.body = true;
        }
    mark_title(note, invalid_utf8_titles);
    return note;
}

edam::SyncChunk build_sync_chunk(const NoteStoreData& store, std::int32_t after_usn, std::int32_t max_entries,
                                 const ChunkContent& content, bool invalid_utf8_titles) {
    std::vector<Change> changes;
    collect_objects(store, content, invalid_utf8_titles, changes);
    collect_expunged(store, content, after_usn, changes);
    // Changes with equal numbers keep the order in which they were collected.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.usn < b.usn; });

    edam::SyncChunk chunk;
    chunk.__set_currentTime(now_ms());
    chunk.__set_updateCount(store.update_count());
    std::int32_t taken = 0;
    for (const Change& change : changes) {
        if (change.usn <= after_usn) continue;
        // Stops before chunkHighUSN moves, so the object that did not fit comes first next time.
        // With after_usn 4, max_entries 1 and changes 5 (wanted), 6 (unwanted), 7 (wanted), the
        // chunk holds 5 and ends at 6; a call with after_usn 6 then returns 7.
        if (change.wanted && taken == max_entries) break;
        chunk.__set_chunkHighUSN(change.usn);
        if (!change.wanted) continue;
        change.add(chunk);
        ++taken;
    }
    return chunk;
}

}  // namespace larkbox::fake
