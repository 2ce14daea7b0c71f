#pragma once

// What a note in the export's look-ahead costs in memory, known before it is
// decoded, so that the look-ahead is bounded by bytes rather than by a number
// of notes that may each be large.

#include <cstdint>
#include <span>

namespace larkbox::exports {

// The bytes a blob decompresses to, as the xz index at its end records
// them; 0 when it has no readable index (it then fails to decode anyway).
std::uint64_t blob_decoded_size(std::span<const unsigned char> blob);

// The blob, the decoded note and, when the note is formatted, its ENEX text
// (base64 makes attachments a third larger).
std::uint64_t look_ahead_charge(std::span<const unsigned char> blob, bool formatted);

}  // namespace larkbox::exports
