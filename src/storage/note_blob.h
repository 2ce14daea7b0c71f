#pragma once

// The byte form of a stored note: a pickle stream of protocol 4 holding the
// EDAM Note as objects of the "evernote.edam.type.ttypes" module, compressed
// as one xz stream (LZMA2 preset 6, CRC-64).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "edam_types.h"
#include "storage/struct_recorder.h"
#include "storage/xz_stream.h"

namespace larkbox::storage {

// The most resources a stored note holds: the service's own limit per note.
// The download refuses a note with more, and the reader's bounds leave room
// for this many, so that every note stored reads back.
inline constexpr std::size_t MAX_NOTE_RESOURCES = 1000;

// A note made ready for encoding. Its pickle is measured first, so the
// encoder's memory is known before the encoder exists and a caller can make
// room for it. Holds views into the note, which must outlive it.
class NoteBlobEncoder {
public:
    explicit NoteBlobEncoder(const evernote::edam::Note& note);

    std::uint64_t encoder_memory() const;
    std::string encode() const;

private:
    RecordedValue recorded_;
    std::uint64_t pickle_size_ = 0;
};

std::string encode_note_blob(const evernote::edam::Note& note);

// Never throws for bad input: an unreadable blob gives nullopt, and the
// reason goes to `failure` when given. A caller decoding many blobs in turn
// passes the same `decoder` each time.
std::optional<evernote::edam::Note> decode_note_blob(std::span<const unsigned char> blob,
                                                     std::string* failure = nullptr, XzDecoder* decoder = nullptr);

}  // namespace larkbox::storage
