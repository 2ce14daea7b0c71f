#pragma once

// The byte form of a stored note: a pickle stream of protocol 4 holding the
// EDAM Note as objects of the "evernote.edam.type.ttypes" module, compressed
// as one xz stream (LZMA2 preset 6, CRC-64).

#include <optional>
#include <span>
#include <string>

#include "edam_types.h"

namespace larkbox::storage {

std::string encode_note_blob(const evernote::edam::Note& note);

// Never throws for bad input: an unreadable blob gives nullopt, and the
// reason goes to `failure` when given.
std::optional<evernote::edam::Note> decode_note_blob(std::span<const unsigned char> blob,
                                                     std::string* failure = nullptr);

}  // namespace larkbox::storage
