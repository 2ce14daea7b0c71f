/*
 * Estimates a note's memory cost from its compressed blob without decompressing it.
 * blob_decoded_size reads the xz footer at the blob's end, steps back to the index it points at
 * and takes the size from there; look_ahead_charge adds up the sums.
 */
#include "export/enex/note_memory.h"

#include <algorithm>

#include <lzma.h>

namespace larkbox::exports {

std::uint64_t blob_decoded_size(std::span<const unsigned char> blob) {
    if (blob.size() < 2 * LZMA_STREAM_HEADER_SIZE) return 0;
    lzma_stream_flags footer{};
    if (lzma_stream_footer_decode(&footer, blob.data() + blob.size() - LZMA_STREAM_HEADER_SIZE) != LZMA_OK) return 0;
    // The size comes from the blob itself; a larger one would put index_start before the blob's
    // first byte.
    if (footer.backward_size > blob.size() - 2 * LZMA_STREAM_HEADER_SIZE) return 0;
    const std::uint8_t* index_start = blob.data() + blob.size() - LZMA_STREAM_HEADER_SIZE - footer.backward_size;
    lzma_index* index = nullptr;
    std::uint64_t memory_limit = 1 << 20;  // one block per blob: a few bytes
    size_t position = 0;
    if (lzma_index_buffer_decode(&index, &memory_limit, nullptr, index_start, &position,
                                 static_cast<size_t>(footer.backward_size)) != LZMA_OK)
        return 0;
    const std::uint64_t size = lzma_index_uncompressed_size(index);
    lzma_index_end(index, nullptr);
    return size;
}

std::uint64_t look_ahead_charge(std::span<const unsigned char> blob, bool formatted) {
    // Without an index the blob's own size stands in, as for stored data.
    const std::uint64_t decoded = std::max<std::uint64_t>(blob_decoded_size(blob), blob.size());
    // A 100-byte blob that decodes to 1000 is charged 100 + 1000 + 1500 = 2600 when formatted,
    // else 1100.
    const std::uint64_t text = formatted ? decoded + decoded / 2 : 0;
    return blob.size() + decoded + text;
}

}  // namespace larkbox::exports
