#pragma once

#include <cstdint>

#include "fake-service/account.h"

namespace larkbox::fake {

// Which kinds of objects a chunk carries (the service's SyncChunkFilter).
struct ChunkContent {
    bool notes = false;
    bool note_resources = false;
    bool note_attributes = false;
    bool notebooks = false;
    bool tags = false;
    bool linked_notebooks = false;
    bool expunged = false;

    static ChunkContent from_filter(const edam::SyncChunkFilter& filter);
    static ChunkContent everything();
};

// The objects of `store` changed after `after_usn`, in sequence-number order,
// at most `max_entries` of them. Like the service: objects the filter leaves
// out still move chunkHighUSN forward, expunged objects are not reported on a
// full sync (after_usn 0), and chunkHighUSN is unset when nothing is newer.
edam::SyncChunk build_sync_chunk(const NoteStoreData& store, std::int32_t after_usn, std::int32_t max_entries,
                                 const ChunkContent& content, bool invalid_utf8_titles);

// A note as it travels in a sync chunk or in getNote's answer.
edam::Note note_for_chunk(const StoredNote& stored, const ChunkContent& content, bool invalid_utf8_titles);
// Recognition data comes with a note only when asked for, as the service's does.
edam::Note note_for_download(const StoredNote& stored, bool with_content, bool with_resource_data,
                             bool with_recognition, bool invalid_utf8_titles);

}  // namespace larkbox::fake
