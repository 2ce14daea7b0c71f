/*
 * Turns notes into compressed pickles and back. Encoding records the note once, then walks the
 * record twice, first to count bytes and then to compress them; decoding streams the decompressed
 * pickle through the parser and builds a Note from the result.
 */
#include "storage/note_blob.h"

#include <exception>

#include "storage/pickle_parser.h"
#include "storage/pickle_writer.h"
#include "storage/struct_builder.h"
#include "storage/struct_recorder.h"
#include "storage/xz_stream.h"

namespace larkbox::storage {

NoteBlobEncoder::NoteBlobEncoder(const evernote::edam::Note& note) : recorded_(record_struct(note)) {
    // Sizing the dictionary to the note needs its size first; counting walks
    // the recorded values without copying a byte.
    CountingPickleSink counter;
    write_pickle(recorded_, counter);
    pickle_size_ = counter.size;
}

std::uint64_t NoteBlobEncoder::encoder_memory() const { return xz_encoder_memory(pickle_size_); }

std::string NoteBlobEncoder::encode() const {
    // The size counted in the constructor is passed on here, matching what encoder_memory() was
    // asked about.
    XzWriter writer(XZ_PRESET, pickle_size_);
    XzPickleSink sink(writer);
    write_pickle(recorded_, sink);
    return writer.finish();
}

std::string encode_note_blob(const evernote::edam::Note& note) { return NoteBlobEncoder(note).encode(); }

std::optional<evernote::edam::Note> decode_note_blob(std::span<const unsigned char> blob, std::string* failure,
                                                     XzDecoder* decoder) {
    try {
        XzReader reader(blob, decoder);
        // Declared before the parsed value and kept until build_struct has finished with it.
        pickle::ValueArena arena;
        const pickle::ParsedPickle parsed = pickle::parse_pickle(reader, arena, blob.size());
        evernote::edam::Note note;
        pickle::build_struct(parsed, "Note", note);
        return note;
    } catch (const std::exception& e) {
        // The failure text is written only here and below, so success leaves the caller's string
        // untouched.
        if (failure) *failure = e.what();
    } catch (...) {
        if (failure) *failure = "unknown failure";
    }
    return std::nullopt;
}

}  // namespace larkbox::storage
