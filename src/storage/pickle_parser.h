#pragma once

// Runs the pickle reading machine over a decompressing reader, restricted to
// the opcodes and class references a note blob may contain.

#include <cstdint>

#include "storage/pickle_value.h"
#include "storage/storage_errors.h"
#include "storage/xz_stream.h"

namespace larkbox::storage::pickle {

// The stream holds something a note blob never does.
class PickleFormatError : public StorageError {
public:
    using StorageError::StorageError;
};

// Memory the parsed values may hold: what the stream's own bytes need plus a
// modest overhead per value, and a fixed allowance for notes of many small
// fields. However far xz inflates a hostile blob, parsing it fails as
// corrupt within this bound instead of taking memory without end.
inline constexpr std::uint64_t PICKLE_MEMORY_ALLOWANCE = std::uint64_t{32} << 20;
inline constexpr std::uint64_t PICKLE_MEMORY_PER_STREAM_BYTE = 4;

struct ParsedPickle {
    Value* root = nullptr;
    // Decompressed bytes the stream took; bounds the work of building.
    std::uint64_t stream_size = 0;
    // Roughly what the parsed values hold in memory, strings included.
    std::uint64_t memory_held = 0;
};

// `compressed_size` bounds the number of opcodes run (a legitimate blob
// never comes near the bound; a decompression bomb of opcodes does).
ParsedPickle parse_pickle(XzReader& reader, ValueArena& arena, std::uint64_t compressed_size);

}  // namespace larkbox::storage::pickle
