/*
 * Compresses and decompresses xz data through liblzma, piece by piece or as whole buffers. On the
 * way in, small pieces collect in a staging array, and code() feeds them, or large pieces
 * directly, to the encoder; it grows one output string that finish() trims and hands over, which
 * ends the writer's use. On the way out, an XzDecoder holds the liblzma state and an XzReader
 * pulls bytes from it, through its own buffer for small reads and directly for large ones. The
 * compressed input is not copied, so it must stay alive while a reader uses it.
 */
#include "storage/xz_stream.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace larkbox::storage {

namespace {

// Preset 6 needs about 9 MiB to decode; the limit stops a forged header from
// making the decoder reserve a dictionary far beyond anything we write.
constexpr std::uint64_t kDecoderMemoryLimit = 64ull << 20;
// Pieces at least this large bypass the staging buffer.
constexpr size_t kDirectWrite = 4096;
constexpr size_t kFirstStringChunk = 1u << 20;
constexpr std::uint32_t kSmallestDictionary = 64u << 10;

const char* describe(lzma_ret ret) {
    switch (ret) {
        case LZMA_MEM_ERROR: return "out of memory";
        case LZMA_MEMLIMIT_ERROR: return "needs more memory than a note blob may use";
        case LZMA_FORMAT_ERROR: return "not an xz stream";
        case LZMA_OPTIONS_ERROR: return "unsupported xz options";
        case LZMA_DATA_ERROR: return "damaged xz data";
        case LZMA_BUF_ERROR: return "truncated xz data";
        default: return "xz error";
    }
}

}  // namespace

// Doubles from 64 KiB until the data fit: 100,000 bytes get 131,072. XZ_SIZE_UNKNOWN exceeds every
// preset's dictionary, so it runs up to the preset's own size.
std::uint32_t xz_dictionary_size(std::uint64_t size, std::uint32_t preset) {
    lzma_options_lzma options;
    // lzma_lzma_preset returns true when it does not support the preset.
    if (lzma_lzma_preset(&options, preset)) throw XzError(fmt::format("Unsupported xz preset {}", preset));
    std::uint32_t dictionary = kSmallestDictionary;
    while (dictionary < size && dictionary < options.dict_size) dictionary <<= 1;
    return std::min(dictionary, options.dict_size);
}

namespace {

lzma_options_lzma sized_options(std::uint64_t size, std::uint32_t preset) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, preset)) throw XzError(fmt::format("Unsupported xz preset {}", preset));
    options.dict_size = xz_dictionary_size(size, preset);
    return options;
}

}  // namespace

std::uint64_t xz_encoder_memory(std::uint64_t size, std::uint32_t preset) {
    lzma_options_lzma options = sized_options(size, preset);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const std::uint64_t memory = lzma_raw_encoder_memusage(filters);
    // liblzma answers UINT64_MAX for filter options it cannot work with; it is not a real size.
    if (memory == UINT64_MAX) throw XzError(fmt::format("Unsupported xz preset {}", preset));
    return memory;
}

XzWriter::XzWriter(std::uint32_t preset, std::uint64_t expected_size) {
    lzma_options_lzma options = sized_options(expected_size, preset);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret ret = lzma_stream_encoder(&stream_, filters, LZMA_CHECK_CRC64);
    if (ret != LZMA_OK) throw XzError(fmt::format("Cannot start xz compression: {}", describe(ret)));
    // Half the expected size, kept between 4 KiB and 64 KiB: 20,000 bytes start with 10,000, an
    // unknown size with 64 KiB.
    out_.resize(std::clamp<std::uint64_t>(expected_size / 2, 4096, 64 * 1024));
    // The output never exceeds liblzma's bound for the input, so doubling
    // stops there: an incompressible 12 MB note then takes 12 MB, not 16.
    if (expected_size != XZ_SIZE_UNKNOWN) out_bound_ = std::max<size_t>(lzma_stream_buffer_bound(expected_size), 4096);
}

XzWriter::~XzWriter() { lzma_end(&stream_); }

void XzWriter::write(std::string_view bytes) {
    if (bytes.size() < kDirectWrite && bytes.size() <= sizeof stage_ - staged_) {
        std::memcpy(stage_ + staged_, bytes.data(), bytes.size());
        staged_ += bytes.size();
        return;
    }
    // Reached by large pieces and by small ones the stage has no space for: with 16,000 bytes
    // staged, 500 more exceed the 384 left. The staged bytes came first, so they must be coded
    // first.
    flush_stage();
    code(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), LZMA_RUN);
}

void XzWriter::flush_stage() {
    code(reinterpret_cast<const std::uint8_t*>(stage_), staged_, LZMA_RUN);
    staged_ = 0;
}

void XzWriter::code(const std::uint8_t* data, size_t size, lzma_action action) {
    stream_.next_in = data;
    stream_.avail_in = size;
    while (true) {
        // Grows only when full: doubled, but not past out_bound_, and by at least 4096 bytes, so
        // that avail_out is above zero even once the bound is reached.
        if (out_used_ == out_.size()) out_.resize(std::max(std::min(out_.size() * 2, out_bound_), out_.size() + 4096));
        // Set anew on each pass, as the resize may have moved the string's memory.
        stream_.next_out = reinterpret_cast<std::uint8_t*>(out_.data()) + out_used_;
        stream_.avail_out = out_.size() - out_used_;
        const lzma_ret ret = lzma_code(&stream_, action);
        out_used_ = out_.size() - stream_.avail_out;
        if (ret == LZMA_STREAM_END) return;
        if (ret != LZMA_OK) throw XzError(fmt::format("xz compression failed: {}", describe(ret)));
        // LZMA_RUN is done once the input is taken, though the encoder may still hold output back;
        // LZMA_FINISH goes on until LZMA_STREAM_END.
        if (action == LZMA_RUN && stream_.avail_in == 0) return;
    }
}

std::string XzWriter::finish() {
    flush_stage();
    code(nullptr, 0, LZMA_FINISH);
    out_.resize(out_used_);
    return std::move(out_);
}

XzDecoder::~XzDecoder() { lzma_end(&stream_); }

lzma_stream& XzDecoder::start(std::span<const unsigned char> compressed) {
    // liblzma may initialise a used stream again and keep its allocations, so no lzma_end comes
    // between two blobs. A second start also cuts off any reader still using the first.
    const lzma_ret ret = lzma_stream_decoder(&stream_, kDecoderMemoryLimit, 0);
    if (ret != LZMA_OK) throw XzError(fmt::format("Cannot start xz decompression: {}", describe(ret)));
    stream_.next_in = compressed.data();
    stream_.avail_in = compressed.size();
    return stream_;
}

// stream_ is bound through *own_ when no decoder is passed in, so own_ must stay declared before
// it.
XzReader::XzReader(std::span<const unsigned char> compressed, XzDecoder* reused)
    : own_(reused ? nullptr : std::make_unique<XzDecoder>()),
      stream_((reused ? *reused : *own_).start(compressed)),
      compressed_size_(compressed.size()) {}

XzReader::~XzReader() = default;

// Returns less than `size` only when the stream has ended, and 0 on each call after that.
size_t XzReader::decompress_into(std::uint8_t* out, size_t size) {
    stream_.next_out = out;
    stream_.avail_out = size;
    while (stream_.avail_out > 0 && !stream_end_) {
        // start() supplied the whole input, so no more can follow. If it runs out early, liblzma
        // stops making progress and answers LZMA_BUF_ERROR, which ends the loop as truncated data.
        const lzma_ret ret = lzma_code(&stream_, LZMA_FINISH);
        if (ret == LZMA_STREAM_END) {
            stream_end_ = true;
        } else if (ret != LZMA_OK) {
            throw XzError(describe(ret));
        }
    }
    return size - stream_.avail_out;
}

void XzReader::refill() {
    // Called with the buffer fully read, so its bytes move from buffered_pos_ to consumed_ and
    // consumed() stays the same across the refill.
    consumed_ += buffered_end_;
    buffered_pos_ = buffered_end_ = 0;
    buffered_end_ = decompress_into(buffer_, sizeof buffer_);
    if (buffered_end_ == 0) throw XzError("unexpected end of data");
}

void XzReader::read(void* out, size_t size) {
    auto* target = static_cast<std::uint8_t*>(out);
    const size_t from_buffer = std::min(size, buffered_end_ - buffered_pos_);
    std::memcpy(target, buffer_ + buffered_pos_, from_buffer);
    buffered_pos_ += from_buffer;
    target += from_buffer;
    size -= from_buffer;
    if (size == 0) return;
    if (size >= sizeof buffer_) {
        // Large pieces are decompressed straight into the caller's memory.
        const size_t got = decompress_into(target, size);
        // These bytes skipped the buffer. buffered_pos_ still counts the buffer's old contents
        // until refill() adds them here too.
        consumed_ += got;
        if (got != size) throw XzError("unexpected end of data");
        return;
    }
    refill();
    // With 10 bytes buffered and 100 wanted, the first pass copies 10 and this one the other 90.
    // If the stream ends short of that, the next refill throws.
    read(target, size);
}

std::string XzReader::read_string(std::uint64_t size) {
    std::string result;
    size_t filled = 0;
    while (filled < size) {
        // The first piece may be as large as the compressed input could
        // plausibly hold, which covers incompressible bodies in one go.
        const std::uint64_t piece =
            filled == 0 ? std::max<std::uint64_t>(kFirstStringChunk, 4 * compressed_size_) : filled;
        // Each later piece equals what has already arrived: 5 MiB from a small input comes as 1,
        // 1, 2 and 1 MiB.
        const std::uint64_t chunk = std::min<std::uint64_t>(size - filled, piece);
        result.resize(filled + static_cast<size_t>(chunk));
        read(result.data() + filled, static_cast<size_t>(chunk));
        filled += static_cast<size_t>(chunk);
    }
    return result;
}

// May return less than `size` while more follows, since buffered bytes are handed out on their own
// first. Callers must loop until 0.
size_t XzReader::read_some(void* out, size_t size) {
    if (buffered_pos_ != buffered_end_) {
        const size_t piece = std::min(size, buffered_end_ - buffered_pos_);
        std::memcpy(out, buffer_ + buffered_pos_, piece);
        buffered_pos_ += piece;
        return piece;
    }
    const size_t got = decompress_into(static_cast<std::uint8_t*>(out), size);
    consumed_ += got;
    return got;
}

std::string xz_compress(std::string_view bytes, std::uint32_t preset) {
    XzWriter writer(preset, bytes.size());
    writer.write(bytes);
    return writer.finish();
}

std::string xz_decompress(std::span<const unsigned char> compressed, size_t max_size) {
    XzReader reader(compressed);
    std::string out(std::clamp<size_t>(compressed.size() * 4, 4096, 1u << 20), '\0');
    size_t used = 0;
    while (const size_t got = reader.read_some(out.data() + used, out.size() - used)) {
        used += got;
        if (used > max_size) throw XzError("decompressed data larger than allowed");
        // Growing here keeps the space passed to read_some above zero; with none left it would
        // return 0 and look like the end of the stream.
        if (used == out.size()) out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
}

}  // namespace larkbox::storage
