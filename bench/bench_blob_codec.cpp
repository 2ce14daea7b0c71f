// Measures the note blob codec against liblzma alone on the same pickle
// bytes, in one run and interleaved, and prints the two ratios
// (codec time / raw xz time). Usage: bench_blob_codec [rounds]

#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "note_corpus.h"
#include "storage/note_blob.h"
#include "storage/pickle_writer.h"
#include "storage/struct_recorder.h"
#include "storage/xz_decoder_shelf.h"
#include "storage/xz_stream.h"

namespace {

using namespace larkbox;
using Clock = std::chrono::steady_clock;
using evernote::edam::Note;

// Times encoding and decoding of two generated note sets with the note blob codec and with plain
// liblzma calls, then prints the times and their ratios. The notes are first pickled outside the
// clock, so the raw calls get ready bytes while the codec starts from the note itself. The codec's
// encoding fills a shared set of blobs that every decode timing, raw ones included, then reads, so
// it has to run before the first decode. Each timing keeps its lowest value over the rounds, and
// the ratios are built from those minima.
std::span<const unsigned char> bytes_of(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The baseline: liblzma's one-shot buffer calls, same preset and check,
// output buffers sized up front.
std::string raw_compress(const std::string& input) {
    // The bound is the worst-case size for this much input, so the single call cannot run out of
    // room; the string is cut to the bytes really written afterwards.
    std::string out(lzma_stream_buffer_bound(input.size()), '\0');
    size_t used = 0;
    if (lzma_easy_buffer_encode(storage::XZ_PRESET, LZMA_CHECK_CRC64, nullptr,
                                reinterpret_cast<const std::uint8_t*>(input.data()), input.size(),
                                reinterpret_cast<std::uint8_t*>(out.data()), &used, out.size()) != LZMA_OK)
        throw std::runtime_error("raw xz compression failed");
    out.resize(used);
    return out;
}

// The floor for the codec's encoding: liblzma's one-shot call with the
// dictionary the codec sizes to the input, which writes the very same bytes.
std::string raw_sized_compress(const std::string& input) {
    lzma_options_lzma options;
    // A true result means failure here, unlike the lzma_ret codes elsewhere. The preset fills in
    // every option, so the dictionary size has to be set after it or it would be overwritten.
    if (lzma_lzma_preset(&options, storage::XZ_PRESET)) throw std::runtime_error("xz preset");
    options.dict_size = storage::xz_dictionary_size(input.size());
    // The LZMA_VLI_UNKNOWN entry ends the list. The first entry only points at the options, which
    // must stay alive until the encode call returns.
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string out(lzma_stream_buffer_bound(input.size()), '\0');
    size_t used = 0;
    if (lzma_stream_buffer_encode(filters, LZMA_CHECK_CRC64, nullptr,
                                  reinterpret_cast<const std::uint8_t*>(input.data()), input.size(),
                                  reinterpret_cast<std::uint8_t*>(out.data()), &used, out.size()) != LZMA_OK)
        throw std::runtime_error("raw xz compression failed");
    out.resize(used);
    return out;
}

// The size must be at least the unpacked length: a smaller one makes liblzma report an error,
// which throws. The string is not trimmed to the decoded length, so a larger one would leave zero
// bytes at the end.
std::string raw_decompress(const std::string& blob, size_t size) {
    std::string out(size, '\0');
    // The largest value turns the memory limit off. It is passed by pointer because liblzma writes
    // the needed amount there when a limit is hit.
    std::uint64_t limit = UINT64_MAX;
    size_t in_pos = 0;
    size_t out_pos = 0;
    if (lzma_stream_buffer_decode(&limit, 0, nullptr, reinterpret_cast<const std::uint8_t*>(blob.data()), &in_pos,
                                  blob.size(), reinterpret_cast<std::uint8_t*>(out.data()), &out_pos,
                                  out.size()) != LZMA_OK)
        throw std::runtime_error("raw xz decompression failed");
    return out;
}

template <typename Work>
double seconds(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Decoding a corpus takes a few tens of milliseconds, too short to time on a
// busy machine: each decode timing covers this many passes over the blobs.
constexpr int DECODE_PASSES = 20;

struct Timings {
    // The huge starting values lose to any real time in the first std::min. Encode times cover one
    // pass over the notes, decode times DECODE_PASSES passes.
    double codec_encode = 1e30, raw_encode = 1e30, codec_decode = 1e30, raw_decode = 1e30;
    // The codec with a new decoder for each blob, as a one-off call gets it.
    double fresh_decode = 1e30;
    double raw_sized_encode = 1e30;
};

Timings measure(const std::vector<Note>& notes, int rounds) {
    std::vector<std::string> pickles;
    for (const Note& note : notes) {
        storage::StringPickleSink sink;
        storage::write_pickle(storage::record_struct(note), sink);
        pickles.push_back(std::move(sink.bytes));
    }
    // Sized up front because the encoder assigns by index; the contents carry over from one round
    // to the next.
    std::vector<std::string> blobs(notes.size());
    Timings best;
    // Gathers sizes from the results so that the compiler cannot drop the timed work as unused;
    // the test after the loop makes the sum matter.
    size_t checksum = 0;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which side goes first so neither always gets the warm cache.
        const bool codec_first = round % 2 == 0;
        // The export's workers keep their decoders between notes; the codec
        // is timed as they use it.
        storage::XzDecoderShelf decoders;
        auto codec_encode = [&] {
            for (size_t i = 0; i < notes.size(); ++i) blobs[i] = storage::encode_note_blob(notes[i]);
        };
        auto raw_encode = [&] {
            for (const std::string& pickle : pickles) checksum += raw_compress(pickle).size();
        };
        auto raw_sized_encode = [&] {
            for (const std::string& pickle : pickles) checksum += raw_sized_compress(pickle).size();
        };
        auto codec_decode = [&] {
            for (int pass = 0; pass < DECODE_PASSES; ++pass)
                for (const std::string& blob : blobs) {
                    // The loan covers one blob and ends before the next one is taken, so borrowing
                    // and returning are part of the codec's time.
                    storage::XzDecoderShelf::Loan decoder(decoders);
                    checksum += storage::decode_note_blob(bytes_of(blob), nullptr, &decoder.decoder())->title.size();
                }
        };
        auto fresh_decode = [&] {
            for (int pass = 0; pass < DECODE_PASSES; ++pass)
                for (const std::string& blob : blobs)
                    checksum += storage::decode_note_blob(bytes_of(blob))->title.size();
        };
        // The codec's blobs are unpacked here too, with the known pickle length as the exact
        // output size.
        auto raw_decode = [&] {
            for (int pass = 0; pass < DECODE_PASSES; ++pass)
                for (size_t i = 0; i < blobs.size(); ++i)
                    checksum += raw_decompress(blobs[i], pickles[i].size()).size();
        };
        // Round 0 has to take this branch, because it encodes before it decodes. The other branch
        // starts with fresh_decode, which reads the blobs left by the round before; run first, it
        // would meet empty strings.
        if (codec_first) {
            // Other load on the machine mostly adds time, so the lowest value is kept. Each field
            // has its own minimum, so a ratio may pair times from different rounds.
            best.codec_encode = std::min(best.codec_encode, seconds(codec_encode));
            best.raw_encode = std::min(best.raw_encode, seconds(raw_encode));
            best.codec_decode = std::min(best.codec_decode, seconds(codec_decode));
            best.raw_decode = std::min(best.raw_decode, seconds(raw_decode));
            best.fresh_decode = std::min(best.fresh_decode, seconds(fresh_decode));
            best.raw_sized_encode = std::min(best.raw_sized_encode, seconds(raw_sized_encode));
        } else {
            best.raw_sized_encode = std::min(best.raw_sized_encode, seconds(raw_sized_encode));
            best.fresh_decode = std::min(best.fresh_decode, seconds(fresh_decode));
            best.raw_encode = std::min(best.raw_encode, seconds(raw_encode));
            best.codec_encode = std::min(best.codec_encode, seconds(codec_encode));
            best.raw_decode = std::min(best.raw_decode, seconds(raw_decode));
            best.codec_decode = std::min(best.codec_decode, seconds(codec_decode));
        }
    }
    if (checksum == 0) std::puts("");
    return best;
}

// Prints the times of one note set; raw_sized_encode is left out and only appears in the floor
// ratio that main prints.
void report(const char* label, const Timings& t) {
    fmt::print("{}: encode codec {:.3f}s raw {:.3f}s, decode ({} passes) codec {:.3f}s raw {:.3f}s; "
               "decode with a new decoder per blob {:.3f}s\n",
               label, t.codec_encode, t.raw_encode, DECODE_PASSES, t.codec_decode, t.raw_decode, t.fresh_decode);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1 round, so the timings are always
    // filled in; without an argument there are 3 rounds.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const auto text_notes = bench::make_note_corpus({400, 0, 0});
    const auto attachment_notes = bench::make_note_corpus({0, 4, 2u << 20});
    const Timings text = measure(text_notes, rounds);
    const Timings attachments = measure(attachment_notes, rounds);
    report("small text notes (400)", text);
    report("notes with 2 MiB incompressible attachments (4)", attachments);
    // Times are added before dividing, so the slower set weighs more. With text at 1 s against 2 s
    // and attachments at 9 s against 8 s, the ratio is 10/10 = 1.0, not the 0.81 that averaging
    // the two ratios would give.
    const double codec_encode = text.codec_encode + attachments.codec_encode;
    const double raw_encode = text.raw_encode + attachments.raw_encode;
    const double codec_decode = text.codec_decode + attachments.codec_decode;
    const double raw_decode = text.raw_decode + attachments.raw_decode;
    fmt::print("encode ratio: {:.3f}\n", codec_encode / raw_encode);
    fmt::print("small-note encode ratio: {:.3f} (goal <= 0.50)\n", text.codec_encode / text.raw_encode);
    fmt::print("  floor: small-note encode / raw liblzma with the dictionary sized as the codec sizes it "
               "(the same bytes): {:.3f}\n",
               text.codec_encode / text.raw_sized_encode);
    // Both sides ran the same number of passes, so the pass count cancels out.
    fmt::print("decode ratio: {:.3f} (goal <= 1.05)\n", codec_decode / raw_decode);
    fmt::print("  decode ratio with a new decoder per blob: {:.3f}\n",
               (text.fresh_decode + attachments.fresh_decode) / raw_decode);
    return 0;
}
