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

struct ParsedPickle {
    Value* root = nullptr;
    // Decompressed bytes the stream took; bounds the work of building.
    std::uint64_t stream_size = 0;
};

// `compressed_size` bounds the number of opcodes run (a legitimate blob
// never comes near the bound; a decompression bomb of opcodes does).
ParsedPickle parse_pickle(XzReader& reader, ValueArena& arena, std::uint64_t compressed_size);

}  // namespace larkbox::storage::pickle
