#pragma once

// What a note in the export's look-ahead costs in memory, known before it is
// decoded, so that the look-ahead is bounded by bytes rather than by a number
// of notes that may each be large.

#include <cstdint>
#include <optional>
#include <span>

namespace larkbox::exports {

// The bytes a blob decompresses to, as the xz index at its end records
// them; 0 when it has no readable index (it then fails to decode anyway).
std::uint64_t blob_decoded_size(std::span<const unsigned char> blob);

// The end of a blob that is one xz stream of one block with a CRC-64 or
// SHA-256 check: the block's check of the decoded bytes, the index with the
// sizes and the stream footer. Blobs whose ends are equal decode to the same
// bytes but for a collision of the check. Nothing for any other blob.
std::optional<std::span<const unsigned char>> blob_check_tail(std::span<const unsigned char> blob);

// The blob, the decoded note and, when the note is formatted, its ENEX text
// (base64 makes attachments a third larger).
std::uint64_t look_ahead_charge(std::span<const unsigned char> blob, bool formatted);

}  // namespace larkbox::exports
