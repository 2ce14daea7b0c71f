#pragma once

// Streaming xz (LZMA2 preset 6, CRC-64) over liblzma. Neither direction
// assumes the data fits a small buffer: the writer takes pieces of any size
// and the reader fills caller buffers directly.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <lzma.h>

#include "storage/storage_errors.h"

namespace larkbox::storage {

// The xz data is damaged, truncated or not xz at all.
class XzError : public StorageError {
public:
    using StorageError::StorageError;
};

// The preset every blob is written with.
inline constexpr std::uint32_t XZ_PRESET = 6;

// The size of what a writer will be given, when the caller knows it.
inline constexpr std::uint64_t XZ_SIZE_UNKNOWN = std::numeric_limits<std::uint64_t>::max();

// The dictionary for `size` bytes at `preset`: the smallest power of two that
// holds them, at least 64 KiB, at most the preset's own. A dictionary larger
// than the data finds no further matches, so the compressed data stay those of
// the preset; only the header's dictionary property differs. The encoder's
// memory, which at preset 6 is ~94 MiB whatever the input, then follows the
// note instead.
std::uint32_t xz_dictionary_size(std::uint64_t size, std::uint32_t preset = XZ_PRESET);

// The memory an XzWriter for `size` bytes at `preset` works in, as liblzma
// reckons it: the match finder over the sized dictionary dominates.
std::uint64_t xz_encoder_memory(std::uint64_t size, std::uint32_t preset = XZ_PRESET);

class XzWriter {
public:
    explicit XzWriter(std::uint32_t preset = XZ_PRESET, std::uint64_t expected_size = XZ_SIZE_UNKNOWN);
    ~XzWriter();
    XzWriter(const XzWriter&) = delete;
    XzWriter& operator=(const XzWriter&) = delete;

    void write(std::string_view bytes);
    void put(char byte) {
        if (staged_ == sizeof stage_) flush_stage();
        stage_[staged_++] = byte;
    }
    // Ends the stream and hands over the compressed bytes.
    std::string finish();

private:
    void flush_stage();
    void code(const std::uint8_t* data, size_t size, lzma_action action);

    lzma_stream stream_ = LZMA_STREAM_INIT;
    std::string out_;
    size_t out_used_ = 0;
    size_t out_bound_ = SIZE_MAX;
    char stage_[16384];
    size_t staged_ = 0;
};

// A decompressor kept from one stream to the next. liblzma keeps a decoder's
// dictionary when it starts again with the same dictionary size, so decoding
// many blobs in turn with one of these spares allocating and faulting in up
// to 8 MiB of fresh memory for each.
class XzDecoder {
public:
    XzDecoder() = default;
    ~XzDecoder();
    XzDecoder(const XzDecoder&) = delete;
    XzDecoder& operator=(const XzDecoder&) = delete;

    // Ready to decompress `compressed` from its start, whatever came before.
    lzma_stream& start(std::span<const unsigned char> compressed);

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

class XzReader {
public:
    // Decompresses with `reused` when given (it must outlive the reader),
    // otherwise with a decoder of its own.
    explicit XzReader(std::span<const unsigned char> compressed, XzDecoder* reused = nullptr);
    ~XzReader();
    XzReader(const XzReader&) = delete;
    XzReader& operator=(const XzReader&) = delete;

    // Fills `out` completely or fails with XzError (truncated data included).
    void read(void* out, size_t size);
    // Reads what the stream still holds, up to `size`; 0 at its end.
    size_t read_some(void* out, size_t size);
    std::uint8_t read_byte() {
        if (buffered_pos_ == buffered_end_) refill();
        return buffer_[buffered_pos_++];
    }
    // Reads `size` bytes into a new string. Memory grows with the bytes that
    // actually arrive, so a length that claims more than the stream holds
    // fails before anything near that size is allocated.
    std::string read_string(std::uint64_t size);
    // Decompressed bytes handed out so far.
    std::uint64_t consumed() const { return consumed_ + buffered_pos_; }

private:
    void refill();
    size_t decompress_into(std::uint8_t* out, size_t size);

    std::unique_ptr<XzDecoder> own_;
    lzma_stream& stream_;
    bool stream_end_ = false;
    std::uint8_t buffer_[16384];
    size_t buffered_pos_ = 0;
    size_t buffered_end_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t compressed_size_ = 0;
};

// Whole-buffer helpers for small records.
// Other presets only serve tools that need cheap valid streams (the fuzzer).
std::string xz_compress(std::string_view bytes, std::uint32_t preset = XZ_PRESET);
// Fails with XzError when the data would decompress to more than `max_size`.
std::string xz_decompress(std::span<const unsigned char> compressed, size_t max_size = SIZE_MAX);

}  // namespace larkbox::storage
