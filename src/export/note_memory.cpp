#include "export/note_memory.h"

#include <algorithm>

#include <lzma.h>

namespace larkbox::exports {

namespace {

// The index at the end of a blob with the footer's check type; null when the
// blob has no readable index.
struct BlobIndex {
    lzma_index* index = nullptr;
    lzma_stream_flags footer{};
    ~BlobIndex() {
        if (index) lzma_index_end(index, nullptr);
    }
};

bool read_blob_index(std::span<const unsigned char> blob, BlobIndex& out) {
    if (blob.size() < 2 * LZMA_STREAM_HEADER_SIZE) return false;
    if (lzma_stream_footer_decode(&out.footer, blob.data() + blob.size() - LZMA_STREAM_HEADER_SIZE) != LZMA_OK)
        return false;
    if (out.footer.backward_size > blob.size() - 2 * LZMA_STREAM_HEADER_SIZE) return false;
    const std::uint8_t* index_start = blob.data() + blob.size() - LZMA_STREAM_HEADER_SIZE - out.footer.backward_size;
    std::uint64_t memory_limit = 1 << 20;  // one block per blob: a few bytes
    size_t position = 0;
    if (lzma_index_buffer_decode(&out.index, &memory_limit, nullptr, index_start, &position,
                                 static_cast<size_t>(out.footer.backward_size)) != LZMA_OK) {
        out.index = nullptr;
        return false;
    }
    return true;
}

}  // namespace

std::uint64_t blob_decoded_size(std::span<const unsigned char> blob) {
    BlobIndex index;
    if (!read_blob_index(blob, index)) return 0;
    return lzma_index_uncompressed_size(index.index);
}

std::optional<std::span<const unsigned char>> blob_check_tail(std::span<const unsigned char> blob) {
    BlobIndex index;
    if (!read_blob_index(blob, index)) return std::nullopt;
    const lzma_check check = index.footer.check;
    // A stream that covers the whole blob: nothing before it goes unchecked.
    if ((check != LZMA_CHECK_CRC64 && check != LZMA_CHECK_SHA256) || lzma_index_block_count(index.index) != 1 ||
        lzma_index_stream_size(index.index) != blob.size())
        return std::nullopt;
    const std::uint64_t tail = LZMA_STREAM_HEADER_SIZE + index.footer.backward_size + lzma_check_size(check);
    return blob.subspan(blob.size() - static_cast<size_t>(tail));
}

std::uint64_t look_ahead_charge(std::span<const unsigned char> blob, bool formatted) {
    // Without an index the blob's own size stands in, as for stored data.
    const std::uint64_t decoded = std::max<std::uint64_t>(blob_decoded_size(blob), blob.size());
    // A 100-byte blob that decodes to 1000 bytes is charged 2600 when formatted (100 + 1000 +
    // 1500) and 1100 otherwise.
    const std::uint64_t text = formatted ? decoded + decoded / 2 : 0;
    return blob.size() + decoded + text;
}

}  // namespace larkbox::exports
