#include "storage/note_blob.h"

#include <exception>

#include "storage/pickle_parser.h"
#include "storage/pickle_writer.h"
#include "storage/struct_builder.h"
#include "storage/struct_recorder.h"
#include "storage/xz_stream.h"

namespace larkbox::storage {

std::string encode_note_blob(const evernote::edam::Note& note) {
    const RecordedValue recorded = record_struct(note);
    // Sizing the dictionary to the note needs its size first; counting walks
    // the recorded values without copying a byte.
    CountingPickleSink counter;
    write_pickle(recorded, counter);
    XzWriter writer(XZ_PRESET, counter.size);
    XzPickleSink sink(writer);
    write_pickle(recorded, sink);
    return writer.finish();
}

std::optional<evernote::edam::Note> decode_note_blob(std::span<const unsigned char> blob, std::string* failure) {
    try {
        XzReader reader(blob);
        pickle::ValueArena arena;
        const pickle::ParsedPickle parsed = pickle::parse_pickle(reader, arena, blob.size());
        evernote::edam::Note note;
        pickle::build_struct(parsed, "Note", note);
        return note;
    } catch (const std::exception& e) {
        if (failure) *failure = e.what();
    } catch (...) {
        if (failure) *failure = "unknown failure";
    }
    return std::nullopt;
}

}  // namespace larkbox::storage
